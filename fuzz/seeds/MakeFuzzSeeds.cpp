// Writes the seeds of CatalogLoadFuzz and BuildPackageFuzz (see fuzz/README.md):
//
//     MakeFuzzSeeds FUZZ_FOLDER
//
// CatalogLoadFuzz: small catalogs in several languages, written by the catalog writer: unsigned,
// signed in both forms with SHA-256 and SHA-1 digests, and signed then tampered with. The keys are
// made afresh on every run and thrown away; only the root certificate is kept, in
// seeds/trusted-roots.pem, so that a run with QV_TRUSTED_ROOTS naming it verifies the signed seeds
// all the way. The signer's certificate is valid for a year.
//
// BuildPackageFuzz: the bytes from which the target's record maker draws whole requests that build
// packages (options, servers, credentials, custom actions, safe-reboot schedules, instances,
// groups), in the order in which it draws them.

#include "QVCatalogAuthoring/CCatalogWriter.h"
#include "QVCatalogAuthoring/CPackageSigner.h"
#include "QVPackager.h"
#include "support/TestPki.h"

#include "Opc/CVersionedContainer.h"
#include "QVCore/CString.h"
#include "QVCore/IO/Compression/CZipArchive.h"
#include "QVDeployment/Catalog/CatalogPartNames.h"
#include "QVDeployment/Options/PatchSpecifierOrder.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace QVDeployment;
using QVCatalogAuthoring::CCatalogWriter;
using QVCatalogAuthoring::ECatalogSignature;
using QVCatalogAuthoring::SCatalogDescription;
using Bytes = std::vector<std::uint8_t>;

std::u16string Wide(const fs::path& path)
{
    return QVCore::CString::ToWideChar(path.string());
}

// ---- Catalogs -------------------------------------------------------------------------------

// The patches CatalogLoadFuzz asks for: a GUID key in English and German, an id-form key in English
// and in every language.
const GUID kPatch1 = {0x0E5A1D01u, 0x2B3C, 0x4D5E, {0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0xC6}};
constexpr std::uint32_t kPatch2Id = 4242;

SCatalogDescription SmallCatalog()
{
    SCatalogDescription description;
    const CLanguage& all = CLanguage::AllLanguages();
    description.languages.emplace_back(all.GetName(), all.GetShortName(), all.GetLegacyName(),
                                       std::vector<std::uint16_t>{}, CLanguage::AllLanguagesId);
    description.languages.emplace_back(u"English", u"ENU", u"ENGLISH", std::vector<std::uint16_t>{1033, 2057},
                                       1);
    description.languages.emplace_back(u"German", u"DEU", u"GERMAN", std::vector<std::uint16_t>{1031, 3079},
                                       2);
    description.languages.emplace_back(u"French", u"FRA", u"FRENCH", std::vector<std::uint16_t>{1036}, 3);
    description.languages.emplace_back(u"Japanese", u"JPN", u"JAPANESE", std::vector<std::uint16_t>{1041}, 4);
    description.actionSequences.emplace_back(
        u"install",
        std::vector<DeployAction>{{1, u"copy", u"%TEMP%", u""}, {2, u"run", u"", u"setup.exe /q"}}, 1);
    description.actionSequences.emplace_back(
        u"install and remove",
        std::vector<DeployAction>{{2, u"run", u"", u"setup.exe /q"},
                                  {3, u"remove", u"", u"setup.exe /uninstall"}},
        2);
    description.vendorCriteria.push_back({7, CertValidationRule::AllOsTrusted, {}, {}});
    description.vendorCriteria.push_back(
        {8, CertValidationRule::SpecificList, {u"CN=QV Test Vendor a, O=QV Test"}, {u"CN=QV Test Root a"}});
    description.urls.push_back({1, u"https://download.example.com/p1/patch1.exe"});
    description.urls.push_back({2, u"https://download.example.com/p1/patch1_DEU.exe"});
    description.urls.push_back({3, u"https://user:secret@download.example.com/p1/patch1_FRA.exe"});

    QVCatalogAuthoring::SCatalogEntry patch1;
    patch1.patch.key = kPatch1;
    patch1.patch.baseFileName = u"patch1.exe";
    patch1.patch.certificateSetVendor = 8;
    patch1.patch.downloadAvailable = true;
    patch1.patch.downloadMethod = DownloadMethod::Automatic;
    patch1.patch.action = 2;
    patch1.patch.commandLines = {{CommandLineKind::Switches, u"/quiet /norestart"},
                                 {CommandLineKind::UninstallSwitches, u"/uninstall /quiet"}};
    patch1.patch.successCodes = {0, 3010};
    patch1.patch.otherReturnCodes = {1618, -2145124329};
    patch1.patch.files = {{1000, 1, {1}, nullptr}, {2000, 2, {2}, nullptr}, {1500, 3, {3, 4}, nullptr}};
    patch1.patch.requiredDeploymentFiles = {u"support/runtime.msi"};
    patch1.type = 1;
    description.patches.push_back(std::move(patch1));

    QVCatalogAuthoring::SCatalogEntry patch2;
    patch2.patch.key = MakeIdFormPatchKey(kPatch2Id, 0);
    patch2.idForm = true;
    patch2.patch.baseFileName = u"patch2.msu";
    patch2.patch.certificateSetVendor = 7;
    patch2.patch.downloadMethod = DownloadMethod::AcquireFromVendor;
    patch2.patch.action = 1;
    patch2.patch.successCodes = {0};
    patch2.patch.files = {{3000, std::nullopt, {CLanguage::AllLanguagesId}, nullptr}};
    description.patches.push_back(std::move(patch2));

    QVCatalogAuthoring::SCatalogEntry servicePack;
    servicePack.patch.key = MakeIdFormPatchKey(17, 1);
    servicePack.patch.kind = PatchKind::ServicePack;
    servicePack.idForm = true;
    servicePack.patch.baseFileName = u"sp17.exe";
    servicePack.patch.action = 1;
    servicePack.patch.files = {{9000, 1, {1, 2}, nullptr}};
    description.patches.push_back(std::move(servicePack));

    // The loader never runs the cores; a few bytes stand in for each.
    for (std::uint32_t architecture = 0; architecture < 3; ++architecture)
    {
        description.deployerCores[architecture] = Bytes(48, static_cast<std::uint8_t>(0x40 + architecture));
    }
    return description;
}

// Re-signs the catalog at `from` into `to` with another digest algorithm: its tables and cores are
// copied as stored, the package parts are made anew.
void WriteSigned(const fs::path& from, const fs::path& to, QVCatalogAuthoring::CPackageSigner::EForm form,
                 const std::u16string& digest, const QVTest::CTestIdentity& signer)
{
    Opc::CVersionedContainer source(Wide(from), nullptr, true, false);
    Opc::CVersionedContainer target(Wide(to), nullptr, false, true, source.GetContainerVersion());
    for (const std::u16string& name : source.GetPartNames())
    {
        if (name.starts_with(CatalogPartNames::DeploymentFolder))
        {
            target.COpc::AddPart(name, source.COpc::GetPartBytes(name, true), true);
        }
    }
    QVCatalogAuthoring::CPackageSigner(signer).Sign(target, form, digest);
    target.Close();
}

// Flips one byte of an entry's stored bytes, as damage in transit would.
void Tamper(const fs::path& path, const char16_t* entryName, std::size_t at)
{
    using namespace QVCore::IO::Compression;
    CZipArchive archive(Wide(path).c_str(), ZipArchiveMode::Update);
    auto entry = archive.GetEntry(entryName);
    Bytes bytes(entry->uncompressedSize);
    entry->stream->GreedyRead(bytes.data(), bytes.size());
    entry.reset();
    bytes[at % bytes.size()] ^= 0x20;
    archive.DeleteEntry(entryName);
    archive.AddEntry(entryName, bytes.data(), bytes.size(), true);
    archive.Commit();
}

void WriteCatalogSeeds(const fs::path& corpus, const fs::path& seeds)
{
    using QVCatalogAuthoring::CPackageSigner;
    const QVTest::CTestPki& pki = QVTest::CTestPki::Shared();
    fs::create_directories(corpus);
    const SCatalogDescription small = SmallCatalog();
    CCatalogWriter::Write(corpus / "unsigned.zip", small);
    CCatalogWriter::Write(corpus / "signed-p7s-sha256.zip", small, ECatalogSignature::Pkcs7, &pki.Signer());
    CCatalogWriter::Write(corpus / "signed-bin-sha256.zip", small, ECatalogSignature::RawRsa, &pki.Signer());
    WriteSigned(corpus / "unsigned.zip", corpus / "signed-p7s-sha1.zip", CPackageSigner::EForm::Pkcs7,
                u"SHA1", pki.Signer());
    WriteSigned(corpus / "unsigned.zip", corpus / "signed-bin-sha1.zip", CPackageSigner::EForm::RawRsa,
                u"SHA1", pki.Signer());

    // Tampered: a changed table, a changed signature part, a table the signature does not cover, a
    // signer outside the trusted roots.
    fs::copy_file(corpus / "signed-p7s-sha256.zip", corpus / "tampered-table.zip",
                  fs::copy_options::overwrite_existing);
    Tamper(corpus / "tampered-table.zip", CatalogPartNames::Languages, 120);
    fs::copy_file(corpus / "signed-bin-sha1.zip", corpus / "tampered-signature.zip",
                  fs::copy_options::overwrite_existing);
    {
        Opc::COpc package(Wide(corpus / "tampered-signature.zip"), nullptr, true, false);
        const std::u16string signature = package.GetDigitalSignaturesPartName();
        package.Close();
        Tamper(corpus / "tampered-signature.zip", signature.c_str(), 300);
    }
    SCatalogDescription late = small;
    late.tablesAddedAfterSigning = {CatalogPartNames::Urls};
    CCatalogWriter::Write(corpus / "table-after-signing.zip", late, ECatalogSignature::Pkcs7, &pki.Signer());
    CCatalogWriter::Write(corpus / "untrusted-signer.zip", small, ECatalogSignature::RawRsa,
                          &pki.Unrelated());

    // Records that name ids the other tables lack: the loader drops them with a warning.
    SCatalogDescription dangling = small;
    dangling.patches[0].patch.action = 99;
    dangling.patches[0].patch.files.push_back({700, 77, {1}, nullptr});
    dangling.patches[1].patch.certificateSetVendor = 55;
    CCatalogWriter::Write(corpus / "dangling-ids.zip", dangling);

    fs::create_directories(seeds);
    fs::copy_file(pki.WriteBundle("trusted-roots.pem", {&pki.Ca()}), seeds / "trusted-roots.pem",
                  fs::copy_options::overwrite_existing);
}

// ---- Package requests -----------------------------------------------------------------------

// The input of a FuzzedDataProvider that hands out given values: integers are taken from the end
// of the input, most significant byte first, in as many bytes as their range needs; byte strings
// from the front.
class CProviderInput
{
public:
    template <class T>
    void InRange(T min, T max, T value)
    {
        const std::uint64_t range = static_cast<std::uint64_t>(max) - static_cast<std::uint64_t>(min);
        const std::uint64_t offset = static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(min);
        std::size_t bytes = 0;
        while (bytes < sizeof(T) && (range >> (bytes * CHAR_BIT)) > 0)
        {
            ++bytes;
        }
        for (std::size_t i = bytes; i-- > 0;)
        {
            back_.push_back(static_cast<std::uint8_t>(offset >> (i * CHAR_BIT)));
        }
    }

    template <class T>
    void Integral(T value)
    {
        InRange(std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), value);
    }

    void Bool(bool value) { Integral<std::uint8_t>(value ? 1 : 0); }
    void Front(const Bytes& bytes) { front_.insert(front_.end(), bytes.begin(), bytes.end()); }

    Bytes Data() const
    {
        Bytes data = front_;
        data.insert(data.end(), back_.rbegin(), back_.rend());
        return data;
    }

private:
    Bytes front_;
    Bytes back_;
};

// The target's record maker, written instead of read: each call gives what the matching draw of
// fuzz/BuildPackageFuzz.cpp should return.
class CRequestWriter
{
public:
    // The indexes of the maker's fixed texts.
    enum EText : std::uint8_t
    {
        kEmpty,
        kDs1,
        kDs2,
        kOnline,
        kOffline,
        kOverride,
        kEscape,
        kUriWithPassword,
        kUncPath,
        kTempFolder,
    };

    void Null() { in_.Integral<std::uint8_t>(0); }
    void Text(EText text) { in_.Integral<std::uint8_t>(static_cast<std::uint8_t>(30 + text)); }
    void String(const std::u16string& text)
    {
        in_.Integral<std::uint8_t>(200);
        in_.InRange<std::size_t>(0, 40, text.size());
        for (const char16_t c : text)
        {
            in_.Integral<char16_t>(c);
        }
    }
    void Count(std::uint64_t count) { in_.InRange<std::uint64_t>(0, 6, count); }
    void ByteString(const Bytes& bytes)
    {
        in_.InRange<std::size_t>(0, 20, bytes.size());
        in_.Front(bytes);
    }
    // A key of the target's synthetic catalog (by index) in one of its regions (by index: 0 "All
    // Languages", 1004, 1005, 1008, 1013, 1033). Patch i has files in every language but language i
    // (1004 and 1005 are language 1, 1008 language 2, 1013 language 3; 1033 is none).
    void Specifier(std::uint8_t key, std::uint8_t region)
    {
        in_.Integral<std::uint8_t>(key);
        in_.Bool(true);
        in_.Integral<std::uint8_t>(region);
        in_.Integral<std::uint16_t>(0);
    }
    void IdSpecifier(std::uint32_t id, std::uint16_t kind, std::uint16_t region)
    {
        in_.Integral<std::uint8_t>(200);
        in_.Integral<std::uint32_t>(id);
        in_.InRange<std::uint16_t>(0, 2, kind);
        in_.Bool(false);
        in_.Integral<std::uint16_t>(region);
        in_.Integral<std::uint16_t>(0);
    }
    void Patch(std::uint8_t key, std::uint8_t region, std::int64_t statusId, bool overrideName = false)
    {
        Specifier(key, region);
        in_.Integral<std::int64_t>(statusId);
        in_.InRange<int>(0, 7, overrideName ? 0 : 1);
        if (overrideName)
        {
            Text(kOverride);
        }
    }
    void Integer(std::int32_t value) { in_.Integral<std::int32_t>(value); }
    void Unsigned(std::uint32_t value) { in_.Integral<std::uint32_t>(value); }
    void Ticks(std::int64_t value) { in_.Integral<std::int64_t>(value); }
    void Flag(bool value) { in_.Integral<QV_BOOL16>(value ? 1 : 0); }
    void Byte(std::uint8_t value) { in_.Integral<std::uint8_t>(value); }
    void Choose(bool value) { in_.Bool(value); }
    void UpTo(std::uint64_t max, std::uint64_t count) { in_.InRange<std::uint64_t>(0, max, count); }
    void OneIn(int max, bool zero) { in_.InRange<int>(0, max, zero ? 0 : 1); }

    Bytes Data() const { return in_.Data(); }

private:
    CProviderInput in_;
};

// Options with nothing set: no credentials, servers, actions, texts or reboots.
void NoOptions(CRequestWriter& w)
{
    w.Count(0);       // credentials
    w.OneIn(3, true); // no distribution servers
    w.Count(0);       // custom actions
    for (int i = 0; i < 8; ++i)
    {
        w.Null();
    }
    w.Choose(true); // no safe reboot before
    w.Choose(true); // nor after
    w.Unsigned(0);
}

void Schedule(CRequestWriter& w, bool dateTime, std::int64_t ticks)
{
    w.Choose(false);
    w.Flag(dateTime);
    w.Ticks(ticks);
}

void SafeReboot(CRequestWriter& w, bool force, bool dateTime)
{
    w.Choose(false);
    w.Choose(force);
    if (force)
    {
        w.Flag(false);           // the user may not cancel
        w.Flag(true);            // may restart now
        w.Ticks(18'000'000'000); // extension: 30 minutes
        w.Ticks(3'000'000'000);  // countdown: 5 minutes
        Schedule(w, false, 600'000'000);
        w.Ticks(600'000'000); // warning: 1 minute
    }
    w.String(u"Patch deployment");
    w.String(u"Restart required");
    w.Byte(1); // power state
    w.Byte(1); // requestor
    Schedule(w, dateTime, dateTime ? 639'000'000'000'000'000 : 792'000'000'000);
}

void FullOptions(CRequestWriter& w, bool datedReboots)
{
    w.Count(1);
    w.ByteString({0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89});
    w.ByteString({0xDE, 0xAD, 0xBE, 0xEF});
    w.ByteString({0xCA, 0xFE, 0xBA, 0xBE});
    w.Text(CRequestWriter::kDs1);
    w.ByteString({0, 1, 2, 3, 4, 5, 6, 7});
    w.ByteString({8, 9, 10, 11, 12, 13, 14, 15});

    w.OneIn(3, false); // distribution servers
    w.Text(CRequestWriter::kDs1);
    w.Unsigned(2);
    w.Integer(5);
    w.Flag(true);
    w.Choose(true); // crypto settings
    w.String(u"QVDeployment");
    w.String(u"Enhanced RSA and AES Provider");
    w.Unsigned(24);
    w.Unsigned(26128);
    w.Flag(true);
    w.Count(2);
    w.Text(CRequestWriter::kDs1);
    w.String(u"https://ds-east.example/patches");
    w.Text(CRequestWriter::kDs2);
    w.Text(CRequestWriter::kUriWithPassword);
    w.Count(1);
    w.Text(CRequestWriter::kDs1);
    w.Text(CRequestWriter::kDs2);
    w.ByteString({10, 1, 0, 0});
    w.ByteString({10, 1, 255, 255});

    w.Count(2); // custom actions
    w.String(u"cmd /c echo before");
    w.Byte(0);
    w.Choose(true);
    w.String(u"cmd /c echo after");
    w.Byte(3);
    w.Choose(false);
    w.Specifier(0, 1);

    w.String(u"REBOOT=ReallySuppress");
    w.Text(CRequestWriter::kOffline);
    w.Text(CRequestWriter::kOnline);
    w.String(u"https://console.example/tracking");
    w.String(u"Updates are being installed");
    w.String(u"Please save your work");
    w.Text(CRequestWriter::kTempFolder);
    w.Text(CRequestWriter::kUncPath);
    SafeReboot(w, false, datedReboots);
    SafeReboot(w, true, datedReboots);
    w.Unsigned(1);
}

void WriteRequestSeeds(const fs::path& corpus)
{
    fs::create_directories(corpus);
    auto save = [&corpus](const char* name, const CRequestWriter& w)
    {
        const Bytes data = w.Data();
        std::ofstream(corpus / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    };
    {
        // Two patches in languages the catalog has, nothing else.
        CRequestWriter w;
        w.String(u"WS-0001");
        w.Integer(1001);
        w.Count(2);
        w.Patch(0, 1, 17);
        w.Patch(1, 3, 18);
        w.UpTo(2, 0);
        w.UpTo(3, 0);
        NoOptions(w);
        save("two-patches", w);
    }
    {
        // Every option: credentials, servers with crypto settings and a binding, custom actions,
        // texts, a plain and a forced safe reboot.
        CRequestWriter w;
        w.String(u"WS-0002");
        w.Integer(1002);
        w.Count(3);
        w.Patch(0, 1, 17);
        w.Patch(2, 1, 19, true);
        w.Patch(4, 1, 20);
        w.UpTo(2, 0);
        w.UpTo(3, 0);
        FullOptions(w, false);
        save("all-options", w);
    }
    {
        // Product instances and patch groups with prerequisites; reboots at a date.
        CRequestWriter w;
        w.String(u"SQL-01");
        w.Integer(7);
        w.Count(1);
        w.Patch(3, 1, 30);
        w.UpTo(2, 2);
        w.String(u"MSSQLSERVER");
        w.Count(2);
        w.Patch(5, 1, 31);
        w.Patch(6, 2, 32);
        w.String(u"SQLEXPRESS");
        w.Count(1);
        w.Patch(7, 3, 33);
        w.UpTo(3, 2);
        w.Patch(8, 1, 34);
        w.Count(1);
        w.Patch(0, 1, 35);
        w.Patch(10, 2, 36);
        w.Count(0);
        FullOptions(w, true);
        save("instances-and-groups", w);
    }
    {
        // A service pack given by its id form, beside a patch given by its key.
        CRequestWriter w;
        w.String(u"WS-0003");
        w.Integer(-1);
        w.Count(2);
        w.IdSpecifier(9, 1, 1004);
        w.Ticks(40); // its status id
        w.OneIn(7, false);
        w.Patch(11, 2, 41);
        w.UpTo(2, 0);
        w.UpTo(3, 0);
        NoOptions(w);
        save("service-pack", w);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: MakeFuzzSeeds FUZZ_FOLDER\n");
        return 2;
    }
    const fs::path fuzz = argv[1];
    WriteCatalogSeeds(fuzz / "corpus" / "CatalogLoadFuzz", fuzz / "seeds");
    WriteRequestSeeds(fuzz / "corpus" / "BuildPackageFuzz");
    return 0;
}
