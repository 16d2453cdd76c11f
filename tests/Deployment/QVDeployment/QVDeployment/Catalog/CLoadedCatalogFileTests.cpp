#include "QVDeployment/Catalog/CLoadedCatalogFile.h"

#include "QVDeployment/Catalog/CDeploymentCatalog.h"
#include "QVDeployment/Catalog/CDeploymentPackageReader.h"
#include "QVDeployment/Options/PatchSpecifierOrder.h"

#include "QVCore/CException.h"
#include "QVCore/CString.h"

#include "QVCatalogAuthoring/CCatalogWriter.h"
#include "support/Catalog/CatalogEntries.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <thread>

using namespace QVDeployment;
using namespace QVTest;
using namespace QVCatalogAuthoring;
using QVCore::CString;

namespace
{

// The regions of the catalog's languages.
enum ERegion : std::uint16_t
{
    kEnglish = 1033,
    kGerman = 1031,
    kFrench = 1036,
};

CatalogPatchFile File(std::optional<std::uint64_t> url, std::uint32_t language)
{
    return PatchFile(100, url, {language});
}

SCatalogEntry Entry(const GUID& key, std::u16string baseFileName, std::uint64_t action,
                    std::vector<CatalogPatchFile> files, std::optional<std::uint64_t> vendor = std::nullopt)
{
    SCatalogEntry entry = PatchEntry(key, std::move(baseFileName), action, std::move(files), vendor);
    entry.patch.successCodes = {0, 3010};
    entry.patch.commandLines = {{CommandLineKind::Switches, u"/quiet"}};
    return entry;
}

// Patches: 1 (English and German files, URLs 1 and 2, vendor 100), 2 (All Languages), 7 (German,
// URL 2, vendor 200), id 77 as a patch and as a service pack, and service pack 5 listed by GUID.
SCatalogDescription Description()
{
    SCatalogDescription d;
    d.languages = {CLanguage(u"All Languages", u"ALL", u"ALLLANGUAGES", {}, 0),
                   CLanguage(u"English", u"ENU", u"ENGLISH", {kEnglish}, 1),
                   CLanguage(u"German", u"DEU", u"GERMAN", {kGerman}, 2),
                   CLanguage(u"French", u"FRA", u"FRENCH", {kFrench}, 4)};
    AddSampleReferences(d);
    d.patches = {Entry(PatchGuid(1), u"kb1.exe", 10, {File(1, 1), File(2, 2)}, 100),
                 Entry(PatchGuid(2), u"kb2", 11, {File(std::nullopt, 0)}),
                 Entry(PatchGuid(7), u"kb7.exe", 12, {File(2, 2)}, 200)};
    SCatalogEntry idPatch = Entry(MakeIdFormPatchKey(77, 0), u"id77.exe", 10, {File(1, 1)});
    idPatch.idForm = true;
    SCatalogEntry idServicePack = Entry(MakeIdFormPatchKey(77, 1), u"sp77.exe", 12, {File(1, 1)});
    idServicePack.idForm = true;
    idServicePack.patch.kind = PatchKind::ServicePack;
    d.patches.push_back(idPatch);
    d.patches.push_back(idServicePack);
    // A request by GUID asks for patches: this entry is never read.
    SCatalogEntry guidServicePack = Entry(PatchGuid(5), u"sp5.exe", 10, {File(1, 1)});
    guidServicePack.patch.kind = PatchKind::ServicePack;
    d.patches.push_back(guidServicePack);
    d.deployerCores = {{1, std::vector<std::uint8_t>(64, 0x64)}};
    return d;
}

PatchSpecifier Specifier(const GUID& key, std::uint16_t region)
{
    return {key, region, 0};
}

// The request as a load gathers it: keys normalised, sorted, without duplicates.
std::vector<PatchSpecifier> Request(std::vector<PatchSpecifier> patches)
{
    return CDeploymentCatalog::GatherRequested({CMachineManifest(u"machine", std::move(patches), {}, {})});
}

// The records as text (the tables the catalog writer makes of them), or the failure's message.
std::string Outcome(const std::function<SCatalogRecords()>& read)
{
    try
    {
        const SCatalogRecords records = read();
        SCatalogDescription d;
        d.languages = records.languages;
        for (const CatalogPatch& patch : records.patches)
        {
            d.patches.push_back(SCatalogEntry{patch, std::nullopt, false});
        }
        d.actionSequences = records.actionSequences;
        d.vendorCriteria = records.vendorCriteria;
        d.urls = records.urls;
        return CCatalogWriter::LanguagesXml(d) + CCatalogWriter::PatchDeploymentsXml(d) +
               CCatalogWriter::DeployActionsXml(d) + CCatalogWriter::VendorCertificatesXml(d) +
               CCatalogWriter::UrlsXml(d);
    }
    catch (const QVCore::CException& e)
    {
        return "failed: " + CString::ToMultiByte(e.GetMessage().c_str());
    }
}

// What the reads for the request alone give: the reading that every load made before catalog
// files were read whole.
SCatalogRecords ReadForRequest(const std::u16string& path, const std::vector<PatchSpecifier>& requested)
{
    CDeploymentPackageReader reader(path);
    const SRequestScope scope = ScopeOf(requested);
    SCatalogRecords records;
    records.languages = reader.ReadLanguages(scope.regions);
    records.patches = reader.ReadPatchDeployments(requested, scope.patches, scope.servicePacks);
    const SReferences references = CollectReferences(records.patches);
    records.actionSequences = reader.ReadDeployActions(references.actions);
    records.vendorCriteria = reader.ReadCertValidationCriteria(references.vendors);
    records.urls = reader.ReadUrls(references.urls);
    return records;
}

// Requests of one patch each, of two, and of everything (the last).
std::vector<std::vector<PatchSpecifier>> Requests()
{
    return {
        Request({Specifier(PatchGuid(1), kEnglish)}),
        Request({Specifier(PatchGuid(7), kGerman)}),
        Request({Specifier(MakeIdFormPatchKey(77, 1), kEnglish)}),
        Request({Specifier(MakeIdFormPatchKey(77 | 0x40000000u, 0), kEnglish)}),
        Request({Specifier(PatchGuid(2), kFrench), Specifier(PatchGuid(99), kEnglish)}),
        Request({Specifier(PatchGuid(5), kEnglish), Specifier(PatchGuid(1), kGerman)}),
        Request({Specifier(PatchGuid(1), kEnglish), Specifier(PatchGuid(2), kGerman),
                 Specifier(PatchGuid(7), kGerman), Specifier(PatchGuid(5), kEnglish),
                 Specifier(PatchGuid(8), kEnglish), Specifier(PatchGuid(9), kEnglish),
                 Specifier(MakeIdFormPatchKey(77, 0), kEnglish),
                 Specifier(MakeIdFormPatchKey(77, 1), kEnglish)}),
    };
}

// Every request is served exactly as the reads for that request alone serve it: the same records
// in the same order, or the same failure, whether it is the first (read for itself) or a later one
// (picked from the whole reading; the first request is asked again last). Faults in entries a
// request does not reach fail only the requests that reach them, and entries that sit inside
// others are read (or not) as the requested reads read them.
TEST(CLoadedCatalogFileTests, EveryRequestGetsWhatItsOwnReadsGive)
{
    const std::vector<std::vector<PatchSpecifier>> requests = Requests();
    const std::size_t kEverything = requests.size() - 1;
    struct SCase
    {
        const char* what;
        std::function<void(SCatalogDescription&)> change;
        // Whether the request for everything fails (the first request never does).
        bool everythingFails;
    } cases[] = {
        {"as written", [](SCatalogDescription&) {}, false},
        {"a sequence with the reserved id 0, asked for only by patch 8",
         [](SCatalogDescription& d)
         {
             d.patches.push_back(Entry(PatchGuid(8), u"kb8.exe", 0, {File(1, 1)}));
             d.replacedTables[u"deployment/deployActions.obf"] =
                 "<deployActions><DA ID=\"10\" D=\"ten\"><A T=\"1\" N=\"n\" Dest=\"d\" CL=\"c\"/></DA>"
                 "<DA ID=\"0\" D=\"zero\"/><DA ID=\"11\" D=\"eleven\"/><DA ID=\"12\" "
                 "D=\"twelve\"/></deployActions>";
         },
         true},
        {"a vendor with an unknown rule, asked for only by patch 9",
         [](SCatalogDescription& d)
         {
             d.patches.push_back(Entry(PatchGuid(9), u"kb9.exe", 10, {File(1, 1)}, 300));
             d.replacedTables[u"deployment/vendorCertificates.xml"] =
                 "<vendorCertificates><vendor id=\"300\"><allowedCertificates "
                 "validationRule=\"Bogus\"/></vendor>"
                 "<vendor id=\"100\"><allowedCertificates validationRule=\"SpecificList\">"
                 "<certificate field=\"Subject\" value=\"CN=Vendor\"/></allowedCertificates></vendor>"
                 "<vendor id=\"200\"><allowedCertificates validationRule=\"AllOsTrusted\"/></vendor>"
                 "</vendorCertificates>";
         },
         true},
        {"patch 9 with a base file name that leads elsewhere",
         [](SCatalogDescription& d) { d.patches.push_back(Entry(PatchGuid(9), u"..", 10, {File(1, 1)})); },
         true},
        {"vendor 200 inside vendor 100",
         [](SCatalogDescription& d)
         {
             d.replacedTables[u"deployment/vendorCertificates.xml"] =
                 "<vendorCertificates><vendor id=\"100\"><allowedCertificates "
                 "validationRule=\"AllOsTrusted\"/>"
                 "<vendor id=\"200\"><allowedCertificates validationRule=\"AllOsTrusted\"/></vendor></vendor>"
                 "</vendorCertificates>";
         },
         false},
        {"URL 2 inside URL 1",
         [](SCatalogDescription& d)
         {
             d.replacedTables[u"deployment/urls.obf"] = "<urls><url id=\"1\">https://example.com/en.exe<url "
                                                        "id=\"2\">https://example.com/de.exe</url>"
                                                        "</url></urls>";
         },
         false},
    };
    for (const SCase& c : cases)
    {
        CTempDir dir;
        const std::u16string path = CString::ToWideChar((dir.Path() / "catalog.cab").string());
        SCatalogDescription description = Description();
        c.change(description);
        CCatalogWriter::Write(dir.Path() / "catalog.cab", description);
        const std::shared_ptr<const CLoadedCatalogFile> file = CLoadedCatalogFile::Load(path);
        for (std::size_t asked = 0; asked <= requests.size(); ++asked)
        {
            const std::size_t r = asked % requests.size();
            const std::string served = Outcome([&] { return file->Select(requests[r]); });
            EXPECT_EQ(Outcome([&] { return ReadForRequest(path, requests[r]); }), served)
                << c.what << ", request " << r;
            if (r == 0 || r == kEverything)
            {
                EXPECT_EQ(r == kEverything && c.everythingFails, served.starts_with("failed: "))
                    << c.what << ", request " << r << ": " << served;
            }
        }
    }
}

// Requests that meet on a freshly loaded file, one of them served first and the others from the
// whole reading that one of them makes, each get what their own reads give.
TEST(CLoadedCatalogFileTests, RequestsThatMeetGetWhatTheirOwnReadsGive)
{
    CTempDir dir;
    const std::u16string path = CString::ToWideChar((dir.Path() / "catalog.cab").string());
    CCatalogWriter::Write(dir.Path() / "catalog.cab", Description());
    const std::vector<std::vector<PatchSpecifier>> requests = Requests();
    std::vector<std::string> expected;
    for (const std::vector<PatchSpecifier>& request : requests)
    {
        expected.push_back(Outcome([&] { return ReadForRequest(path, request); }));
    }
    constexpr std::size_t kThreads = 8;
    for (int round = 0; round < 5; ++round)
    {
        const std::shared_ptr<const CLoadedCatalogFile> file = CLoadedCatalogFile::Load(path);
        std::vector<std::string> served(kThreads);
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < kThreads; ++t)
        {
            threads.emplace_back(
                [&, t]
                {
                    start.arrive_and_wait();
                    served[t] = Outcome([&] { return file->Select(requests[t % requests.size()]); });
                });
        }
        for (std::thread& thread : threads)
        {
            thread.join();
        }
        for (std::size_t t = 0; t < kThreads; ++t)
        {
            EXPECT_EQ(expected[t % requests.size()], served[t]) << "round " << round << ", thread " << t;
        }
    }
}

} // namespace
