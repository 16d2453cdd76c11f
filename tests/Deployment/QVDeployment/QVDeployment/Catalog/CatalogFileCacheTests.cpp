/*
 * Tests of the catalog file cache, checked through CDeploymentCatalog::Load and
 * CatalogFileCache::Acquire: a file is read again only when its content, identity, modification
 * time or trusted-roots setting changes; a failed reading is not kept; loads that meet share one
 * reading. The fixture writes each catalog into a temporary directory and points QV_TRUSTED_ROOTS
 * at a bundle holding the test CA. ReadCount is process-wide, so every test takes it just before
 * the step it checks and compares differences only. Trace captures show whether a load opened the
 * file or reused it.
 */
#include "QVDeployment/Catalog/CatalogFileCache.h"

#include "QVDeployment/Catalog/CDeploymentCatalog.h"

#include "QVCore/CString.h"
#include "QVCore/Diagnostics/CTraceSource.h"

#include "QVCatalogAuthoring/SyntheticCatalog.h"
#include "support/CMemoryTraceListener.h"
#include "support/Catalog/CatalogEntries.h"
#include "support/FileBytes.h"
#include "support/Raised.h"
#include "support/ScopedEnvironment.h"
#include "support/SkipOnWindows.h"
#include "support/TestPaths.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

using namespace QVDeployment;
using QVCatalogAuthoring::CCatalogWriter;
using QVCatalogAuthoring::ECatalogSignature;
using QVCore::CString;
using QVTest::CTestPki;

namespace
{

namespace fs = std::filesystem;

// The region both written into the catalog's English language and requested by Load, so the
// default request resolves to patch 1.
constexpr std::uint16_t kEnglish = 1033;

// One patch (key 1, English) whose file is named baseFileName.
QVCatalogAuthoring::SCatalogDescription OnePatch(std::u16string baseFileName)
{
    // The patch's action 10 matches the one action sequence, and its file names language 1, the
    // English language, so a load of this description raises no warning.
    QVCatalogAuthoring::SCatalogDescription d;
    d.languages = {CLanguage(u"English", u"ENU", u"ENGLISH", {kEnglish}, 1)};
    d.actionSequences = {CActionSequence(u"install", {}, 10)};
    d.patches = {QVTest::PatchEntry(QVTest::PatchGuid(1), std::move(baseFileName), 10,
                                    {QVTest::PatchFile(100, std::nullopt, {1})})};
    // Deployer core 1 holds 64 bytes of 0x64; AnUnchangedFileIsReadOnce checks that a reused
    // catalog still serves exactly these bytes.
    d.deployerCores = {{1, std::vector<std::uint8_t>(64, 0x64)}};
    return d;
}

class CatalogFileCacheTests : public ::testing::Test
{
protected:
    // The initializers depend on one another in declaration order: file_ uses dir_, path_ uses
    // file_, and rootsSetting_ names roots_. Reordering the members would read them before they
    // are built.
    CatalogFileCacheTests()
        : file_(dir_.Path() / "catalog.cab"), path_(CString::ToWideChar(file_.string())),
          roots_(CTestPki::Shared().WriteBundle("catalog-cache-roots.pem", {&CTestPki::Shared().Ca()})),
          rootsSetting_("QV_TRUSTED_ROOTS", roots_.string())
    {
    }

    // Loads with a single machine manifest carrying the request; specifiers the catalog cannot
    // resolve are left in unresolved.
    CDeploymentCatalog Load(const std::u16string& path, std::vector<PatchSpecifier> request,
                            std::vector<PatchSpecifier>& unresolved) const
    {
        return CDeploymentCatalog::Load(path, {}, {CMachineManifest(u"machine", std::move(request), {}, {})},
                                        unresolved);
    }
    // The default request is patch 1 in English, region 1033; its unresolved list is discarded.
    CDeploymentCatalog Load(const std::u16string& path) const
    {
        std::vector<PatchSpecifier> unresolved;
        return Load(path, {{QVTest::PatchGuid(1), kEnglish, 0}}, unresolved);
    }
    CDeploymentCatalog Load() const { return Load(path_); }

    // The base file name of patch 1 shows which written version of the file a load served.
    static std::u16string FileName(const CDeploymentCatalog& catalog)
    {
        return catalog.GetPatch({QVTest::PatchGuid(1), kEnglish, 0}).baseFileName;
    }

    QVTest::CTempDir dir_;
    fs::path file_;
    std::u16string path_;
    fs::path roots_;
    QVTest::CScopedEnvironment rootsSetting_;
};

// The second load of an unchanged file reads nothing: it traces that the catalog is reused, with
// the content version, in place of the open's lines, and serves the same content.
TEST_F(CatalogFileCacheTests, AnUnchangedFileIsReadOnce)
{
    QV_SKIP_ON_WINDOWS("the catalog is rewritten in place while the catalog cache holds it open, which "
                       "Windows' sharing refuses");
    // One case per signature kind; reuseLine is the tail of the first trace line of the reusing
    // load and differs by whether the file was verified as signed.
    struct SCase
    {
        ECatalogSignature signature;
        const char* reuseLine;
    } cases[] = {
        {ECatalogSignature::None, "' unchanged since it was opened unsigned; its catalog is reused."},
        {ECatalogSignature::Pkcs7,
         "' unchanged since it was opened and verified signed; its catalog is reused."},
    };
    for (const SCase& c : cases)
    {
        // An unsigned write takes no signer; a PKCS7 write is signed by the test PKI's signer,
        // which chains to the CA in the fixture's bundle.
        CCatalogWriter::Write(file_, OnePatch(u"a.exe"), c.signature,
                              c.signature == ECatalogSignature::None ? nullptr
                                                                     : &CTestPki::Shared().Signer());
        // Taken before the first load, so reads + 1 after two loads means the first read the file
        // and the second read nothing.
        const std::uint64_t reads = CatalogFileCache::ReadCount();
        QVTest::CTraceCapture trace(QVCore::Diagnostics::CTraceSource::Deploy,
                                    QVCore::Diagnostics::SourceLevels::Information);
        const CDeploymentCatalog first = Load();
        // Kept so the reusing load's second line can be compared with the open's second line, the
        // content version.
        const std::vector<std::string> opened = trace.Messages();
        // Clears the first load's lines so the capture holds only the second load's.
        trace.Listener().Clear();
        const CDeploymentCatalog second = Load();

        EXPECT_EQ(reads + 1, CatalogFileCache::ReadCount());
        ASSERT_EQ(2u, trace.Messages().size());
        EXPECT_EQ("Deploy package '" + file_.string() + c.reuseLine, trace.Messages()[0]);
        EXPECT_EQ(opened.at(1), trace.Messages()[1]); // the content version line of the open
        EXPECT_EQ(u"a.exe", FileName(second));
        // The same open catalog object, not an equal copy, proves the second load shares the first
        // reading.
        EXPECT_EQ(first.GetContext()->GetOpenCatalog(), second.GetContext()->GetOpenCatalog());
        EXPECT_EQ(std::vector<std::uint8_t>(64, 0x64), second.GetDeployerCoreSourceData(1).GetData());
    }
}

// Whatever a reading depends on changes: the file is read again and its new content served.
TEST_F(CatalogFileCacheTests, AChangedFileIsReadAgain)
{
    QV_SKIP_ON_WINDOWS("the catalog is rewritten in place while the catalog cache holds it open, which "
                       "Windows' sharing refuses");
    // Written in the same directory, so the rename in the second case replaces file_ within one
    // file system.
    const fs::path other = dir_.Path() / "other.cab";
    // This bundle differs from the fixture's but still holds the CA, so the last case changes only
    // the setting's value, not which signers are trusted.
    const fs::path otherRoots = CTestPki::Shared().WriteBundle(
        "catalog-cache-other-roots.pem", {&CTestPki::Shared().Ca(), &CTestPki::Shared().Unrelated()});
    struct SCase
    {
        const char* what;
        std::function<void()> change;
        std::u16string fileName; // served afterwards
    } cases[] = {
        {"rewritten with other content", [&] { CCatalogWriter::Write(file_, OnePatch(u"b.exe")); }, u"b.exe"},
        {"replaced by another file",
         [&]
         {
             CCatalogWriter::Write(other, OnePatch(u"c.exe"));
             fs::rename(other, file_);
         },
         u"c.exe"},
        {"same bytes, modified again", [&] { fs::last_write_time(file_, fs::file_time_type::clock::now()); },
         u"a.exe"},
        {"another trusted-roots setting",
         [&] { QVTest::SetVariable("QV_TRUSTED_ROOTS", otherRoots.string()); }, u"a.exe"},
    };
    for (const SCase& c : cases)
    {
        // Resets the setting each time, since the last case leaves it naming otherRoots.
        QVTest::SetVariable("QV_TRUSTED_ROOTS", roots_.string());
        CCatalogWriter::Write(file_, OnePatch(u"a.exe"));
        // Moves the first version's times well back, so that a rewrite cannot share them however
        // coarse the file system's clock.
        fs::last_write_time(file_, fs::file_time_type::clock::now() - std::chrono::hours(1));
        // This load caches the first version; its read is not counted, because reads is taken
        // after it.
        ASSERT_EQ(u"a.exe", FileName(Load())) << c.what;
        const std::uint64_t reads = CatalogFileCache::ReadCount();
        c.change();
        EXPECT_EQ(c.fileName, FileName(Load())) << c.what;
        // Exactly one more read: the change forced a new reading, and the load after it did not
        // read twice.
        EXPECT_EQ(reads + 1, CatalogFileCache::ReadCount()) << c.what;
    }
}

// A signed file is served again only while its signer still chains to a trusted root: once the
// roots change (here the bundle the setting names, rewritten), the load refuses the file as a
// first reading would.
TEST_F(CatalogFileCacheTests, ASignerNoLongerTrustedIsRefused)
{
    const CTestPki& pki = CTestPki::Shared();
    // Signed raw with RSA by a signer that chains to the CA in the fixture's bundle, so the first
    // load succeeds.
    CCatalogWriter::Write(file_, OnePatch(u"a.exe"), ECatalogSignature::RawRsa, &pki.Signer());
    ASSERT_EQ(u"a.exe", FileName(Load()));

    // The setting still names the same path; only the bundle's content changes, to a certificate
    // the signer does not chain to, and the cached file is refused.
    QVTest::WriteFileBytes(roots_, QVTest::ReadFileBytes(pki.Unrelated().certificatePem));
    EXPECT_EQ(CString::Format(u"Signing certificate validation failed in '%s'.", path_),
              QVTest::RaisedMessage([&] { Load(); }));

    // Restoring the CA makes the same file load again.
    QVTest::WriteFileBytes(roots_, QVTest::ReadFileBytes(pki.Ca().certificatePem));
    EXPECT_EQ(u"a.exe", FileName(Load()));
}

// The catalog built for a request is served again to the same request, with the same warnings
// (from the same place) and the same unresolved patches; another request gets a catalog of its own.
TEST_F(CatalogFileCacheTests, TheSameRequestGetsTheCatalogBuiltForIt)
{
    // Patch 2 names action 99, which has no sequence in the catalog, so its load warns once and
    // patch 2 ends up unresolved.
    QVCatalogAuthoring::SCatalogDescription description = OnePatch(u"a.exe");
    description.patches.push_back(
        QVTest::PatchEntry(QVTest::PatchGuid(2), u"b.exe", 99, {QVTest::PatchFile(100, std::nullopt, {1})}));
    CCatalogWriter::Write(file_, description);
    const std::vector<PatchSpecifier> request = {{QVTest::PatchGuid(1), kEnglish, 0},
                                                 {QVTest::PatchGuid(2), kEnglish, 0}};
    struct SLoad
    {
        CDeploymentCatalog catalog;
        std::vector<PatchSpecifier> unresolved;
        // Carrying the source file and line makes equal warnings prove they come from the same
        // place, not merely read alike.
        std::vector<std::string> warnings; // each with the file and line of its record
    };
    auto load = [&](const std::vector<PatchSpecifier>& patches)
    {
        // Captures at warning level, so the informational open and reuse lines are not counted as
        // warnings.
        QVTest::CTraceCapture trace(QVCore::Diagnostics::CTraceSource::Deploy,
                                    QVCore::Diagnostics::SourceLevels::Warning);
        std::vector<PatchSpecifier> unresolved;
        CDeploymentCatalog catalog = Load(path_, patches, unresolved);
        std::vector<std::string> warnings;
        for (const QVTest::STraceEntry& entry : trace.Listener().Entries())
        {
            warnings.push_back(CString::ToMultiByte(entry.record.file.c_str()) + ":" +
                               std::to_string(entry.record.line) + " " +
                               CString::ToMultiByte(entry.message.c_str()));
        }
        return SLoad{std::move(catalog), std::move(unresolved), std::move(warnings)};
    };

    const SLoad first = load(request);
    const SLoad second = load(request);
    // A request of patch 1 alone, which alone neither warns nor leaves anything unresolved.
    const SLoad other = load({request[0]});

    ASSERT_EQ(1u, first.warnings.size());
    EXPECT_NE(std::string::npos, first.warnings[0].find(" Unable to map action id '99' for patch id '"));
    EXPECT_EQ(first.warnings, second.warnings);
    ASSERT_EQ(1u, second.unresolved.size());
    // Keys are compared as raw GUID bytes; the unresolved specifier is patch 2.
    EXPECT_EQ(0, std::memcmp(&request[1].Key, &second.unresolved[0].Key, sizeof(GUID)));
    // Equal addresses of the patch lists show the second load served the very catalog built for
    // the first, while the other request got its own.
    EXPECT_EQ(&first.catalog.GetPatches(), &second.catalog.GetPatches());
    EXPECT_NE(&first.catalog.GetPatches(), &other.catalog.GetPatches());
    EXPECT_TRUE(other.warnings.empty());
    EXPECT_TRUE(other.unresolved.empty());
    EXPECT_EQ(u"a.exe", FileName(second.catalog));
}

// Only the file served last is held beyond the catalogs built from it.
TEST_F(CatalogFileCacheTests, AFileNobodyUsesIsLetGo)
{
    const fs::path otherFile = dir_.Path() / "other.cab";
    CCatalogWriter::Write(file_, OnePatch(u"a.exe"));
    CCatalogWriter::Write(otherFile, OnePatch(u"b.exe"));
    const std::u16string other = CString::ToWideChar(otherFile.string());

    // A weak pointer observes the reading without keeping it alive; right after Acquire the cache
    // still holds it as the file served last.
    std::weak_ptr<const CLoadedCatalogFile> first = CatalogFileCache::Acquire(path_);
    EXPECT_FALSE(first.expired()); // served last
    {
        const CDeploymentCatalog held = Load();
        // Acquiring the other file makes that the file served last; the result is dropped, so only
        // the held catalog now keeps the first reading alive.
        CatalogFileCache::Acquire(other);
        EXPECT_FALSE(first.expired()); // a catalog still uses it
        const std::uint64_t reads = CatalogFileCache::ReadCount();
        // Loading path_ again while held lives serves the kept reading with no new read, as the
        // unchanged ReadCount shows.
        EXPECT_EQ(u"a.exe", FileName(Load()));
        EXPECT_EQ(reads, CatalogFileCache::ReadCount());
        // That load made path_ the file served last again; acquiring the other file takes that
        // role back, so that leaving the scope drops the last holder.
        CatalogFileCache::Acquire(other);
    }
    // With the catalog gone and another file served last, nothing holds the first reading.
    EXPECT_TRUE(first.expired());
}

// Loads of one file that meet read it once and share the reading.
TEST_F(CatalogFileCacheTests, LoadsThatMeetShareOneReading)
{
    constexpr int kThreads = 4;
    // A synthetic catalog rather than OnePatch; the barrier releases all four threads together so
    // their Acquire calls meet.
    CCatalogWriter::Write(file_, QVCatalogAuthoring::SyntheticCatalog(500));
    const std::uint64_t reads = CatalogFileCache::ReadCount();
    std::barrier start(kThreads);
    // Each thread writes only its own slot, so the vector needs no lock; the join below orders the
    // writes before the checks.
    std::vector<std::shared_ptr<const CLoadedCatalogFile>> files(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                start.arrive_and_wait();
                files[static_cast<std::size_t>(t)] = CatalogFileCache::Acquire(path_);
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    // All four acquisitions together caused a single read.
    EXPECT_EQ(reads + 1, CatalogFileCache::ReadCount());
    for (const auto& file : files)
    {
        ASSERT_NE(nullptr, file);
        // Every thread got the same shared reading, not only an equal one.
        EXPECT_EQ(files[0], file);
    }
}

// A reading that fails fails its own load only; the next load reads the file again.
TEST_F(CatalogFileCacheTests, AFailedReadingIsNotKept)
{
    const CTestPki& pki = CTestPki::Shared();
    // Signed by a certificate that does not chain to the CA in the fixture's bundle, so the first
    // load raises a validation failure.
    CCatalogWriter::Write(file_, OnePatch(u"a.exe"), ECatalogSignature::Pkcs7, &pki.Unrelated());
    EXPECT_EQ(CString::Format(u"Signing certificate validation failed in '%s'.", path_),
              QVTest::RaisedMessage([&] { Load(); }));
    const std::uint64_t reads = CatalogFileCache::ReadCount();
    // The second load fails too, and the counted read shows it read the file again rather than
    // replaying a stored failure.
    EXPECT_FALSE(QVTest::RaisedMessage([&] { Load(); }).empty());
    EXPECT_EQ(reads + 1, CatalogFileCache::ReadCount());
}

} // namespace
