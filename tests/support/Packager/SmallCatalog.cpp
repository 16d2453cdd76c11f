/*
 * Builds the small test catalog's description in code and writes it through the catalog writer,
 * signed by the shared test signer when asked. Description first adds the languages, action
 * sequences, vendor and URLs, then two patch entries that refer to them by number. Last, it copies
 * the versioned fixture module into every deployer-core slot.
 */
#include "support/Packager/SmallCatalog.h"

#include "QVCore/IO/CFile.h"
#include "QVDeployment/Options/PatchSpecifierOrder.h"
#include "support/FixtureModules.h"
#include "support/TestPki.h"

namespace QVTest
{

using namespace QVCatalogAuthoring;
using namespace QVDeployment;

const GUID SSmallCatalog::kPatch1 = {
    0x0E5A1D01u, 0x2B3C, 0x4D5E, {0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0xC6}};

GUID SSmallCatalog::Patch2Key()
{
    // The key is derived from kPatch2Id and 0 on each call rather than stored.
    return MakeIdFormPatchKey(kPatch2Id, 0);
}

SCatalogDescription SSmallCatalog::Description()
{
    SCatalogDescription description;
    const CLanguage& all = CLanguage::AllLanguages();
    // The All Languages entry copies its names from CLanguage and lists no region numbers. English
    // and German get ids 1 and 2, which patch 1's files use.
    description.languages.emplace_back(all.GetName(), all.GetShortName(), all.GetLegacyName(),
                                       std::vector<std::uint16_t>{}, CLanguage::AllLanguagesId);
    description.languages.emplace_back(u"English", u"ENU", u"ENGLISH", std::vector<std::uint16_t>{1033}, 1);
    description.languages.emplace_back(u"German", u"DEU", u"GERMAN", std::vector<std::uint16_t>{1031}, 2);
    description.actionSequences.emplace_back(u"install",
                                             std::vector<DeployAction>{{1, u"run", u"", u"setup.exe /q"}}, 1);
    description.actionSequences.emplace_back(
        u"install and remove",
        std::vector<DeployAction>{{1, u"run", u"", u"setup.exe /q"},
                                  {3, u"remove", u"", u"setup.exe /uninstall"}},
        2);
    description.vendorCriteria.push_back({7, CertValidationRule::AllOsTrusted, {}, {}});
    description.urls.push_back({1, u"https://download.example.com/p1/patch1.exe"});
    description.urls.push_back({2, u"https://download.example.com/p1/patch1_DEU.exe"});

    SCatalogEntry patch1;
    patch1.patch.key = kPatch1;
    patch1.patch.baseFileName = u"patch1.exe";
    // Vendor 7 is the all-OS-trusted criteria added above.
    patch1.patch.certificateSetVendor = 7;
    patch1.patch.downloadAvailable = true;
    patch1.patch.downloadMethod = DownloadMethod::Automatic;
    // Action 2 is the sequence with a remove step. Patch 2 uses action 1, which has none.
    patch1.patch.action = 2;
    patch1.patch.successCodes = {0};
    // The fields run size, URL id, language ids: the English file is 1000 bytes at URL 1, and the
    // German one is 2000 bytes at URL 2.
    patch1.patch.files = {{1000, 1, {1}, nullptr}, {2000, 2, {2}, nullptr}};
    description.patches.push_back(std::move(patch1));

    SCatalogEntry patch2;
    patch2.patch.key = Patch2Key();
    patch2.idForm = true;
    patch2.patch.baseFileName = u"patch2.msu";
    patch2.patch.downloadMethod = DownloadMethod::AcquireFromVendor;
    patch2.patch.action = 1;
    patch2.patch.successCodes = {0};
    patch2.patch.files = {{3000, std::nullopt, {CLanguage::AllLanguagesId}, nullptr}};
    description.patches.push_back(std::move(patch2));

    const auto core = QVCore::IO::CFile::ReadAllBytes(VersionedFixtureModule().u16string().c_str());
    // Architectures 0, 1 and 2 all get the same bytes.
    for (std::uint32_t architecture = 0; architecture < 3; ++architecture)
    {
        description.deployerCores[architecture] = core;
    }
    return description;
}

void SSmallCatalog::Write(const std::filesystem::path& path, bool sign)
{
    if (sign)
    {
        CCatalogWriter::Write(path, Description(), ECatalogSignature::Pkcs7, &CTestPki::Shared().Signer());
    }
    else
    {
        CCatalogWriter::Write(path, Description());
    }
}

} // namespace QVTest
