/*
 * Tests CDeploymentCatalog::Load and what it builds. Before each test the fixture writes a catalog
 * cab from Description() into a temporary directory. Load then reads it for one machine manifest
 * and fills the caller's unresolved list with the specifiers it could not serve. The tests cover
 * how regions map to file languages, how patches that refer to missing actions, vendors or URLs
 * are dropped with trace warnings, and the errors GetPatch raises. They also cover file names and
 * download entries, requests with nothing in them, per-machine subsets that renumber their
 * sequences, vendors and languages, custom patches read from XML streams, and the deployer core
 * read back from the file.
 */
#include "QVDeployment/Catalog/CDeploymentCatalog.h"
#include "QVDeployment/Options/PatchSpecifierOrder.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CGuid.h"
#include "QVCore/CString.h"
#include "QVCore/Diagnostics/CTraceSource.h"
#include "QVCore/IO/CMemoryStream.h"

#include "QVCatalogAuthoring/CCatalogWriter.h"
#include "support/CMemoryTraceListener.h"
#include "support/Catalog/CatalogEntries.h"
#include "support/Raised.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

using namespace QVDeployment;
using QVCatalogAuthoring::CCatalogWriter;
using QVCatalogAuthoring::SCatalogDescription;
using QVCatalogAuthoring::SCatalogEntry;
using QVCore::CString;
using QVCore::Diagnostics::CTraceSource;
using QVCore::Diagnostics::SourceLevels;
using QVTest::PatchEntry;
using QVTest::PatchFile;
using QVTest::PatchGuid;

namespace
{

// Region numbers listed by the languages in Description(). A specifier resolves only if one of the
// patch's file languages lists its region.
constexpr std::uint16_t kEnglishRegion = 1033;
constexpr std::uint16_t kGermanRegion = 1031;
constexpr std::uint16_t kSwissRegion = 2055; // listed by German and then by a later language
constexpr std::uint16_t kFrenchRegion = 1036;

// Value-initialising first leaves every field except key and region zero.
PatchSpecifier Specifier(const GUID& key, std::uint16_t region)
{
    PatchSpecifier specifier{};
    specifier.Key = key;
    specifier.Region = region;
    return specifier;
}

// Languages: All Languages (0), English (1), German (2), Swiss German (3, listed after German).
// Patches:
//   1  English and German files                         action 10, vendor 100 (SpecificList)
//   2  one file in All Languages                         action 11
//   3  one file in German, with a URL id nobody has      action 10
//   4  refers to action 99, which does not exist
//   5  refers to vendor 999, which does not exist
//   6  a file in All Languages and a file in English     action 11
//   id-form 77 (a patch) and id-form 77 (a service pack) action 10
SCatalogDescription Description()
{
    // All Languages lists no region yet serves every region, as the French request for patch 2
    // shows. A region listed by two languages (Swiss) is matched through the language listed
    // first.
    SCatalogDescription d;
    d.languages = {
        CLanguage(u"All Languages", u"ALL", u"ALLLANGUAGES", {}, 0),
        CLanguage(u"English", u"ENU", u"ENGLISH", {kEnglishRegion}, 1),
        CLanguage(u"German", u"DEU", u"GERMAN", {kGermanRegion, kSwissRegion}, 2),
        CLanguage(u"Swiss German", u"DES", u"SWISSGERMAN", {kSwissRegion}, 3),
        CLanguage(u"French", u"FRA", u"FRENCH", {kFrenchRegion}, 4),
    };
    // The sequences, vendors and URLs the entries refer to come from this shared helper. Action
    // 99, vendor 999 and URL 55 are not among them, as the warnings checked below show.
    QVTest::AddSampleReferences(d);
    d.patches = {
        PatchEntry(PatchGuid(1), u"kb1.exe", 10, {PatchFile(10, 1, {1}), PatchFile(20, 2, {2})}, 100),
        PatchEntry(PatchGuid(2), u"kb2", 11, {PatchFile(30, std::nullopt, {0})}),
        PatchEntry(PatchGuid(3), u"kb3.msu", 10, {PatchFile(40, 55, {2})}),
        PatchEntry(PatchGuid(4), u"kb4.exe", 99, {PatchFile(50, 1, {1})}),
        PatchEntry(PatchGuid(5), u"kb5.exe", 10, {PatchFile(60, 1, {1})}, 999),
        PatchEntry(PatchGuid(6), u"kb6.exe", 11,
                   {PatchFile(70, std::nullopt, {0}), PatchFile(80, std::nullopt, {1})}),
    };
    // Both id-form entries use number 77 and differ only in the second argument. The service pack
    // also has its own action 12 and kind.
    SCatalogEntry idPatch = PatchEntry(MakeIdFormPatchKey(77, 0), u"id77.exe", 10, {PatchFile(90, 1, {1})});
    idPatch.idForm = true;
    SCatalogEntry idServicePack =
        PatchEntry(MakeIdFormPatchKey(77, 1), u"sp77.exe", 12, {PatchFile(91, 1, {1})});
    idServicePack.idForm = true;
    idServicePack.patch.kind = PatchKind::ServicePack;
    d.patches.push_back(idPatch);
    d.patches.push_back(idServicePack);
    // Deployer core 1 is 64 bytes of 0x64, compared byte for byte by
    // DeployerCoreComesFromTheCatalogFile.
    d.deployerCores = {{1, std::vector<std::uint8_t>(64, 0x64)}};
    return d;
}

class CDeploymentCatalogTests : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The wide path is what Load takes. Tests that need a different catalog overwrite the same
        // file, so this path stays valid.
        path_ = CString::ToWideChar((dir_.Path() / "catalog.cab").string());
        CCatalogWriter::Write(dir_.Path() / "catalog.cab", Description());
    }

    // Every request is put into a single manifest named "machine". The unresolved list is an
    // output, and custom streams are handed over by move.
    CDeploymentCatalog Load(std::vector<PatchSpecifier> patches, std::vector<PatchSpecifier>& unresolved,
                            std::vector<std::unique_ptr<QVCore::IO::CStream>> custom = {})
    {
        return CDeploymentCatalog::Load(
            path_, std::move(custom), {CMachineManifest(u"machine", std::move(patches), {}, {})}, unresolved);
    }

    QVTest::CTempDir dir_;
    std::u16string path_;
};

// Turning specifiers into "key,region" strings makes a failed comparison print readable keys. The
// comparison also depends on order.
std::vector<std::u16string> Keys(const std::vector<PatchSpecifier>& specifiers)
{
    std::vector<std::u16string> keys;
    for (const PatchSpecifier& specifier : specifiers)
    {
        keys.push_back(CString::Format(u"%s,%u", QVCore::CGuid(specifier.Key).ToString(), specifier.Region));
    }
    return keys;
}

TEST_F(CDeploymentCatalogTests, LoadResolvesWhatTheCatalogServesAndListsTheRest)
{
    QVTest::CTraceCapture trace(CTraceSource::Deploy, SourceLevels::Warning);
    // Setting bit 30 of the id-form number must still find id 77 (checked below with GetPatch), so
    // this request does not appear among the unresolved.
    GUID flagged = MakeIdFormPatchKey(77 | 0x40000000u, 0);
    // The entry placed here beforehand does not survive into the expected list, so Load replaces
    // the unresolved list rather than appending to it.
    std::vector<PatchSpecifier> unresolved{Specifier(PatchGuid(99), 1)};
    CDeploymentCatalog catalog = Load(
        {
            Specifier(PatchGuid(1), kGermanRegion),   // resolves
            Specifier(PatchGuid(1), kFrenchRegion),   // no file serves the region
            Specifier(PatchGuid(2), kFrenchRegion),   // All Languages serves every region
            Specifier(PatchGuid(3), kGermanRegion),   // file dropped for its URL: no file left
            Specifier(PatchGuid(4), kEnglishRegion),  // dangling action
            Specifier(PatchGuid(5), kEnglishRegion),  // dangling vendor
            Specifier(PatchGuid(42), kEnglishRegion), // unknown key
            Specifier(flagged, kEnglishRegion),       // id form with bit 30
        },
        unresolved);

    // The unresolved keys keep request order. Patch 2 for French is absent because its All
    // Languages file serves any region.
    EXPECT_EQ(Keys({Specifier(PatchGuid(1), kFrenchRegion), Specifier(PatchGuid(3), kGermanRegion),
                    Specifier(PatchGuid(4), kEnglishRegion), Specifier(PatchGuid(5), kEnglishRegion),
                    Specifier(PatchGuid(42), kEnglishRegion)}),
              Keys(unresolved));
    // Patches 1, 2, 3 and id 77, sorted by key (the first eight bytes as a number first); the
    // dangling ones are dropped, and so is the file of patch 3.
    ASSERT_EQ(4u, catalog.GetPatches().size());
    // Patch 3 is still loaded as a record at index 2 even though it lost its only file and was
    // listed as unresolved.
    EXPECT_EQ(QVCore::CGuid(PatchGuid(3)), QVCore::CGuid(catalog.GetPatches()[2].key));
    EXPECT_TRUE(catalog.GetPatches()[2].files.empty());
    EXPECT_EQ(QVCore::CGuid(MakeIdFormPatchKey(77, 0)), QVCore::CGuid(catalog.GetPatches()[3].key));

    const CatalogPatch& idPatch = catalog.GetPatch(Specifier(flagged, kEnglishRegion));
    EXPECT_EQ(u"id77.exe", idPatch.baseFileName);
    // Only what the loaded patches use was read: two sequences, one vendor, two URLs.
    EXPECT_EQ(2u, catalog.GetContext()->GetActionSequences().size());
    ASSERT_EQ(1u, catalog.GetContext()->GetVendorCriteria().size());
    EXPECT_EQ(2u, catalog.GetContext()->GetUrls().size());

    const std::string key3 = CString::ToMultiByte(QVCore::CGuid(PatchGuid(3)).ToString());
    const std::string key4 = CString::ToMultiByte(QVCore::CGuid(PatchGuid(4)).ToString());
    const std::string key5 = CString::ToMultiByte(QVCore::CGuid(PatchGuid(5)).ToString());
    // Warnings come only for dangling references and in request order. The unknown key 42 and the
    // French request for patch 1 add none.
    EXPECT_EQ(std::vector<std::string>(
                  {"Unable to map url id '55' for patch id '" + key3 + "'",
                   "Unable to map action id '99' for patch id '" + key4 + "'",
                   "Unable to map certificate-set vendor index '999' for patch id '" + key5 + "'"}),
              trace.Messages());
}

// An entry without "actionId" names action 0, which no sequence has (0 is reserved): the patch is
// dropped with the warning, as for any action id that matches nothing, and stays unresolved.
TEST_F(CDeploymentCatalogTests, PatchWithoutActionIdIsDroppedAsUnmapped)
{
    SCatalogDescription description = Description();
    SCatalogEntry noAction = PatchEntry(PatchGuid(7), u"kb7.exe", 0, {PatchFile(10, 1, {1})});
    // Resetting the action makes the written entry carry no action id at all, rather than an
    // explicit 0.
    noAction.patch.action.reset();
    description.patches.push_back(noAction);
    // The extended description replaces the file SetUp wrote, and it must be written before Load
    // opens the path.
    CCatalogWriter::Write(dir_.Path() / "catalog.cab", description);

    QVTest::CTraceCapture trace(CTraceSource::Deploy, SourceLevels::Warning);
    std::vector<PatchSpecifier> unresolved;
    CDeploymentCatalog catalog =
        Load({Specifier(PatchGuid(2), kEnglishRegion), Specifier(PatchGuid(7), kEnglishRegion)}, unresolved);
    EXPECT_EQ(Keys({Specifier(PatchGuid(7), kEnglishRegion)}), Keys(unresolved));
    ASSERT_EQ(1u, catalog.GetPatches().size());
    EXPECT_EQ(QVCore::CGuid(PatchGuid(2)), QVCore::CGuid(catalog.GetPatches()[0].key));
    const std::string key7 = CString::ToMultiByte(QVCore::CGuid(PatchGuid(7)).ToString());
    // The unmapped id is reported as 0, the same number a missing action id maps to.
    EXPECT_EQ(std::vector<std::string>({"Unable to map action id '0' for patch id '" + key7 + "'"}),
              trace.Messages());
}

TEST_F(CDeploymentCatalogTests, GetPatchFailures)
{
    std::vector<PatchSpecifier> unresolved;
    CDeploymentCatalog catalog = Load({Specifier(PatchGuid(1), kGermanRegion)}, unresolved);
    auto missing = QVTest::Raised<QVCore::CArgumentOutOfRangeException>(
        [&] { catalog.GetPatch(Specifier(PatchGuid(2), kGermanRegion)); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(u"patchUid", missing->GetParamName());
    // For a missing patch only the key is reported, under parameter name patchUid.
    EXPECT_EQ(QVCore::CGuid(PatchGuid(2)).ToString(), missing->GetActualValue().value());
    EXPECT_NE(std::u16string::npos, missing->GetMessage().find(u"Failed to find patch."));
    auto region = QVTest::Raised<QVCore::CArgumentOutOfRangeException>(
        [&] { catalog.GetPatch(Specifier(PatchGuid(1), kFrenchRegion)); });
    ASSERT_TRUE(region);
    EXPECT_EQ(u"patchSpecifier", region->GetParamName());
    // For a loaded patch asked for the wrong region the whole specifier is reported, key, comma
    // and region, under parameter name patchSpecifier.
    EXPECT_EQ(QVCore::CGuid(PatchGuid(1)).ToString() + u",1036", region->GetActualValue().value());
    EXPECT_NE(std::u16string::npos, region->GetMessage().find(u"Patch does not support specified region."));
}

TEST_F(CDeploymentCatalogTests, RegionSupportAndFileNames)
{
    std::vector<PatchSpecifier> unresolved;
    // Swiss resolves for patch 1 through its German file, because German lists 2055 as well as
    // Swiss German.
    CDeploymentCatalog catalog =
        Load({Specifier(PatchGuid(1), kEnglishRegion), Specifier(PatchGuid(1), kGermanRegion),
              Specifier(PatchGuid(1), kSwissRegion), Specifier(PatchGuid(2), kGermanRegion),
              Specifier(PatchGuid(6), kEnglishRegion), Specifier(PatchGuid(6), kGermanRegion)},
             unresolved);
    // Patch 6 has an All Languages file next to an English one: only English regions.
    EXPECT_EQ(Keys({Specifier(PatchGuid(6), kGermanRegion)}), Keys(unresolved));
    struct SCase
    {
        std::uint32_t patch;
        std::uint16_t region;
        std::u16string fileName;
    } cases[] = {
        {1, kEnglishRegion, u"kb1.exe"},    // ENU keeps the base name
        {1, kGermanRegion, u"kb1_DEU.exe"}, // before the extension
        {1, kSwissRegion, u"kb1_DEU.exe"},  // the file's first language that lists the region
        {2, kFrenchRegion, u"kb2"},         // All Languages keeps the base name
        {6, kEnglishRegion, u"kb6.exe"},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(c.fileName, catalog.GetPatch(Specifier(PatchGuid(c.patch), c.region)).GetFileName(c.region))
            << c.patch << "," << c.region;
    }
    // A region none of the patch's files serves gives an empty name rather than an exception.
    EXPECT_EQ(u"", catalog.GetPatch(Specifier(PatchGuid(1), kGermanRegion)).GetFileName(kFrenchRegion));

    // Copying the record lets the file's languages be changed to German without touching the
    // catalog, which shows the suffix being appended to a name with no extension.
    CatalogPatch noExtension = catalog.GetPatch(Specifier(PatchGuid(2), kGermanRegion));
    noExtension.files[0].languages = {2};
    EXPECT_EQ(u"kb2_DEU", noExtension.GetFileName(kGermanRegion));
}

TEST_F(CDeploymentCatalogTests, DownloadEntries)
{
    std::vector<PatchSpecifier> unresolved;
    CDeploymentCatalog catalog =
        Load({Specifier(PatchGuid(1), kGermanRegion), Specifier(PatchGuid(2), kGermanRegion)}, unresolved);
    // Only the German file of patch 1 serves the German region, so one entry is expected. Its URL,
    // suffixed name and size 20 come from PatchFile(20, 2, {2}).
    auto german = catalog.GetPatch(Specifier(PatchGuid(1), kGermanRegion)).GetDownloadEntries(kGermanRegion);
    ASSERT_EQ(1u, german.size());
    EXPECT_EQ(u"https://example.com/de.exe", german[0].url);
    EXPECT_EQ(u"kb1_DEU.exe", german[0].fileName);
    EXPECT_EQ(20u, german[0].size);
    EXPECT_EQ(DownloadMethod::Automatic, german[0].downloadMethod);
    // Patch 1 carries vendor 100, so its entries require the vendor certificate rule. Patch 2 has
    // no vendor, so its entry does not.
    EXPECT_TRUE(german[0].hasVendorCertificateRule);

    auto all = catalog.GetPatch(Specifier(PatchGuid(2), kGermanRegion)).GetDownloadEntries(kGermanRegion);
    ASSERT_EQ(1u, all.size());
    // Patch 2's file has no URL id, so its entry has an empty URL.
    EXPECT_EQ(u"", all[0].url);
    EXPECT_EQ(u"kb2", all[0].fileName);
    EXPECT_FALSE(all[0].hasVendorCertificateRule);
    EXPECT_TRUE(
        catalog.GetPatch(Specifier(PatchGuid(1), kGermanRegion)).GetDownloadEntries(kFrenchRegion).empty());
}

TEST_F(CDeploymentCatalogTests, EmptyRequestGivesAnEmptyCatalogWithoutOpeningTheFile)
{
    QVTest::CTraceCapture trace(CTraceSource::Deploy, SourceLevels::Warning);
    std::vector<PatchSpecifier> unresolved{Specifier(PatchGuid(1), 1)};
    // The catalog path does not exist, yet no exception is thrown: with no specifiers requested
    // the file is never opened, and the list filled beforehand is emptied.
    CDeploymentCatalog catalog = CDeploymentCatalog::Load(u"/nonexistent/catalog.cab", {},
                                                          {CMachineManifest(u"m", {}, {}, {})}, unresolved);
    EXPECT_TRUE(catalog.GetPatches().empty());
    EXPECT_TRUE(unresolved.empty());
    EXPECT_EQ(std::vector<std::string>({"No content requested."}), trace.Messages());

    auto empty = QVTest::Raised<QVCore::CArgumentException>(
        [&] { CDeploymentCatalog::Load(u"", {}, {}, unresolved); });
    ASSERT_TRUE(empty);
    EXPECT_EQ(u"catalogFileName", empty->GetParamName());
    EXPECT_EQ(u"Cannot be empty", empty->GetRawMessage());
    auto missing = QVTest::Raised<QVCore::CInvalidOperationException>(
        [&]
        {
            // The same missing path fails as soon as one specifier is requested, because the file
            // must then be read.
            CDeploymentCatalog::Load(u"/nonexistent/catalog.cab", {},
                                     {CMachineManifest(u"m", {Specifier(PatchGuid(1), 1)}, {}, {})},
                                     unresolved);
        });
    ASSERT_TRUE(missing);
    EXPECT_EQ(u"Catalog file '/nonexistent/catalog.cab' not found.", missing->GetRawMessage());
}

TEST_F(CDeploymentCatalogTests, SubsetsForTwoMachines)
{
    std::vector<PatchSpecifier> unresolved;
    CDeploymentCatalog catalog =
        Load({Specifier(PatchGuid(1), kEnglishRegion), Specifier(PatchGuid(1), kGermanRegion),
              Specifier(PatchGuid(2), kEnglishRegion), Specifier(MakeIdFormPatchKey(77, 1), kEnglishRegion)},
             unresolved);
    ASSERT_TRUE(unresolved.empty());

    // Machine A: patch 1 for two regions (copied once) and the service pack.
    CDeploymentCatalog a = catalog.CreateSubset(CMachineManifest(
        u"a", {Specifier(PatchGuid(1), kEnglishRegion), Specifier(PatchGuid(1), kGermanRegion)}, {},
        {PatchGroup{Specifier(MakeIdFormPatchKey(77, 1), kEnglishRegion), {}}}));
    ASSERT_EQ(2u, a.GetPatches().size());
    const auto& context = *a.GetContext();
    // Sequences 10 and 12, vendor 100, both URLs, English and German, renumbered in that order.
    ASSERT_EQ(2u, context.GetActionSequences().size());
    EXPECT_EQ(10u, context.GetActionSequences()[0].GetCatalogId());
    EXPECT_EQ(12u, context.GetActionSequences()[1].GetCatalogId());
    // The action fields are indexes into the subset's sequences after renumbering: sequence 10
    // becomes 0 and sequence 12 becomes 1.
    EXPECT_EQ(0u, a.GetPatches()[0].action.value());
    EXPECT_EQ(1u, a.GetPatches()[1].action.value());
    ASSERT_EQ(1u, context.GetVendorCriteria().size());
    // Vendor 100 is the only vendor the subset keeps, so it becomes index 0.
    EXPECT_EQ(0u, a.GetPatches()[0].certificateSetVendor.value());
    // The subset keeps English and German, the languages of patch 1's files and of the service
    // pack's English file, and no others.
    ASSERT_EQ(2u, context.GetLanguages().size());
    EXPECT_EQ(u"kb1_DEU.exe", a.GetPatch(Specifier(PatchGuid(1), kGermanRegion)).GetFileName(kGermanRegion));
    EXPECT_EQ(u"https://example.com/de.exe",
              a.GetPatch(Specifier(PatchGuid(1), kGermanRegion)).GetDownloadEntries(kGermanRegion)[0].url);

    // Machine B: only patch 2 (All Languages, which this catalog did not load as a record).
    CDeploymentCatalog b =
        catalog.CreateSubset(CMachineManifest(u"b", {Specifier(PatchGuid(2), kGermanRegion)}, {}, {}));
    ASSERT_EQ(1u, b.GetPatches().size());
    EXPECT_EQ(1u, b.GetContext()->GetActionSequences().size());
    EXPECT_EQ(0u, b.GetPatches()[0].action.value());
    // Patch 2's only file has no URL, so the subset keeps no URLs at all.
    EXPECT_TRUE(b.GetContext()->GetUrls().empty());
    EXPECT_TRUE(b.GetPatch(Specifier(PatchGuid(2), kGermanRegion)).SupportsRegion(kGermanRegion));
    // The source catalog keeps its own numbering.
    EXPECT_EQ(3u, catalog.GetContext()->GetActionSequences().size());
    EXPECT_EQ(2u, catalog.GetPatch(Specifier(MakeIdFormPatchKey(77, 1), kEnglishRegion)).action.value());
}

} // namespace

namespace
{

// A patch with files in English and German, loaded for an English region only: German was not read.
TEST_F(CDeploymentCatalogTests, LanguagesNotLoadedArePassedOver)
{
    std::vector<PatchSpecifier> unresolved;
    // Requesting only English means the German language is not read into the context.
    CDeploymentCatalog catalog = Load({Specifier(PatchGuid(1), kEnglishRegion)}, unresolved);
    ASSERT_TRUE(unresolved.empty());
    const CatalogPatch& patch = catalog.GetPatch(Specifier(PatchGuid(1), kEnglishRegion));
    // Patch 1 has a German file, but the language was not loaded, so the patch does not report
    // German support.
    EXPECT_FALSE(patch.SupportsRegion(kGermanRegion));
    EXPECT_EQ(u"kb1.exe", patch.GetFileName(kEnglishRegion));
    // Asked directly, the file's languages still name the one the context lacks.
    auto lacking = QVTest::Raised<QVCore::CInvalidOperationException>([&] { patch.files[1].GetLanguages(); });
    ASSERT_TRUE(lacking);
    EXPECT_EQ(u"No such language in this context.", lacking->GetMessage());

    CDeploymentCatalog subset =
        catalog.CreateSubset(CMachineManifest(u"m", {Specifier(PatchGuid(1), kEnglishRegion)}, {}, {}));
    ASSERT_EQ(1u, subset.GetPatches().size());
    // Only ENU reaches the subset, because the source context never held German.
    ASSERT_EQ(1u, subset.GetContext()->GetLanguages().size());
    EXPECT_EQ(u"ENU", subset.GetContext()->GetLanguages()[0].GetShortName());
}

} // namespace

namespace
{

std::unique_ptr<QVCore::IO::CStream> CustomFile(const std::string& xml)
{
    auto stream = std::make_unique<QVCore::IO::CReadWriteMemoryStream>();
    // Writing leaves the position at the end. Without seeking back to 0, the XML would be read
    // from there and nothing would be found.
    stream->Write(xml.data(), xml.size());
    stream->Seek(0, QVCore::IO::SeekBegin);
    return stream;
}

// Custom patches join the catalog when the first language read for the requested region has one of
// their legacy names; later languages for the same region are not consulted.
TEST_F(CDeploymentCatalogTests, CustomPatchesJoinByLegacyLanguageName)
{
    const std::u16string swissOnly = u"aaaaaaaa-0000-4000-8000-000000000001";
    const std::u16string german = u"aaaaaaaa-0000-4000-8000-000000000002";
    const std::string xml =
        "<Custom>"
        "<Patch Name=\"" +
        CString::ToMultiByte(swissOnly) +
        "\" SQNumber=\"Q1\">"
        "<Deployment BaseFilename=\"swiss.exe\"><Language ID=\"SWISSGERMAN\"/></Deployment></Patch>"
        "<Patch Name=\"" +
        CString::ToMultiByte(german) +
        "\" SQNumber=\"Q2\">"
        "<Deployment BaseFilename=\"german.exe\" DefaultSwitches=\"/s\"><Language "
        "ID=\"GERMAN\"/></Deployment></Patch>"
        "</Custom>";
    const GUID swissKey = QVCore::CGuid::Parse(swissOnly.c_str()).Value();
    const GUID germanKey = QVCore::CGuid::Parse(german.c_str()).Value();
    std::vector<std::unique_ptr<QVCore::IO::CStream>> custom;
    custom.push_back(CustomFile(xml));
    std::vector<PatchSpecifier> unresolved;
    // For Swiss, German is the first language read that lists 2055. The Swiss-only patch names
    // only SWISSGERMAN and stays unresolved, and the German patch has no English language, so only
    // its Swiss request resolves.
    CDeploymentCatalog catalog = Load({Specifier(swissKey, kSwissRegion), Specifier(germanKey, kSwissRegion),
                                       Specifier(germanKey, kEnglishRegion)},
                                      unresolved, std::move(custom));
    EXPECT_EQ(Keys({Specifier(swissKey, kSwissRegion), Specifier(germanKey, kEnglishRegion)}),
              Keys(unresolved));
    const CatalogPatch& patch = catalog.GetPatch(Specifier(germanKey, kSwissRegion));
    // The custom patch gets the _DEU suffix from the matched German language, just as catalog
    // patches do.
    EXPECT_EQ(u"german_DEU.exe", patch.GetFileName(kSwissRegion));
    // DefaultSwitches in the XML becomes the Switches command line.
    EXPECT_EQ(u"/s", *patch.GetCommandLine(CommandLineKind::Switches));
    // Custom patches carry no action sequence.
    EXPECT_FALSE(patch.action.has_value());
}

TEST_F(CDeploymentCatalogTests, CustomPatchFileNameMustBePlain)
{
    std::vector<std::unique_ptr<QVCore::IO::CStream>> custom;
    custom.push_back(
        CustomFile("<Custom><Patch Name=\"aaaaaaaa-0000-4000-8000-000000000002\" SQNumber=\"Q\">"
                   "<Deployment BaseFilename=\"../../etc/x\"><Language ID=\"GERMAN\"/></Deployment>"
                   "</Patch></Custom>"));
    std::vector<PatchSpecifier> unresolved;
    const GUID key = QVCore::CGuid::Parse(u"aaaaaaaa-0000-4000-8000-000000000002").Value();
    auto raised = QVTest::Raised<QVCore::CInvalidOperationException>(
        [&] { Load({Specifier(key, kGermanRegion)}, unresolved, std::move(custom)); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(u"Invalid BaseFilename '../../etc/x' for custom patch 'aaaaaaaa-0000-4000-8000-000000000002'",
              raised->GetMessage());
}

} // namespace

namespace
{

TEST_F(CDeploymentCatalogTests, DeployerCoreComesFromTheCatalogFile)
{
    std::vector<PatchSpecifier> unresolved;
    CDeploymentCatalog catalog = Load({Specifier(PatchGuid(2), kEnglishRegion)}, unresolved);
    // The bytes match what Description() wrote for core 1.
    EXPECT_EQ(std::vector<std::uint8_t>(64, 0x64), catalog.GetDeployerCoreSourceData(1).GetData());
    // A subset keeps the file behind it.
    CDeploymentCatalog subset =
        catalog.CreateSubset(CMachineManifest(u"m", {Specifier(PatchGuid(2), 1)}, {}, {}));
    // The subset still answers from the content file of the catalog it came from.
    EXPECT_EQ(u"QVDeployerCore64.dll", subset.GetDeployerCoreSourceData(1).GetFileName());

    auto unbacked = QVTest::Raised<QVCore::CInvalidOperationException>(
        [] { CDeploymentCatalog().GetDeployerCoreSourceData(1); });
    ASSERT_TRUE(unbacked);
    EXPECT_EQ(u"Cannot load the deployer core from a catalog that is not backed by a content file.",
              unbacked->GetMessage());
}

} // namespace
