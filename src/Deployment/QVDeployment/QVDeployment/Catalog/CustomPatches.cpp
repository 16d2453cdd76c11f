/*
 * Turns custom patch catalogs into CatalogPatch records for the requested specifiers. Select loads
 * each stream and merges them into one custom catalog. For each custom patch with deployment data,
 * it collects the ids of languages that serve a requested region and that the deployment lists by
 * legacy name; patches with no such id are dropped. Each record it builds has one file listing
 * those ids and no action, URL or download, and is marked as acquired from the vendor.
 */
#include "QVDeployment/Catalog/CustomPatches.h"

#include "QVDeployment/Catalog/CatalogXml.h"

#include "QVEnginesCatalog/CatalogData/CCustomPatchCatalog.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CStream.h"

#include <algorithm>
#include <cstring>

namespace QVDeployment::CustomPatches
{

namespace
{
constexpr const char16_t* kFunction = u"QVDeployment::CustomPatches::Select";

// The first language read that lists the region.
const CLanguage* FirstLanguageFor(const std::vector<CLanguage>& languages, std::uint16_t region)
{
    // Only the first language that lists the region is tried. If the patch lists a later one but
    // not this one, the specifier adds nothing.
    auto found = std::find_if(languages.begin(), languages.end(),
                              [region](const CLanguage& language) { return language.ListsRegion(region); });
    return found == languages.end() ? nullptr : &*found;
}

bool Lists(const std::vector<std::u16string>& ids, const std::u16string& legacyName)
{
    return std::find(ids.begin(), ids.end(), legacyName) != ids.end();
}

CatalogPatch ToCatalogPatch(const patchCatalogData::CustomPatch& custom,
                            const std::vector<std::uint32_t>& languageIds)
{
    CatalogPatch patch;
    // The custom patch's name GUID becomes the key, matched byte for byte against the request in
    // Select.
    patch.key = custom.Name.Value();
    patch.kind = PatchKind::Patch;
    patch.downloadAvailable = false;
    patch.downloadMethod = DownloadMethod::AcquireFromVendor;
    const patchCatalogData::DeploymentData& deployment = *custom.Deployment;
    // The name is joined to the vendor-patch folder later, so it must not lead anywhere else.
    if (!deployment.BaseFilename.empty() && !CatalogXml::IsPlainFileName(deployment.BaseFilename))
    {
        throw QVCore::CInvalidOperationException(
            QVCore::CString::Format(u"Invalid BaseFilename '%s' for custom patch '%s'",
                                    deployment.BaseFilename, custom.Name.ToString()),
            QV_SITE(kFunction));
    }
    patch.baseFileName = deployment.BaseFilename;
    // Only the default switches become a command line, and only when they are not empty.
    if (!deployment.DefaultSwitches.empty())
    {
        patch.commandLines.emplace_back(CommandLineKind::Switches, deployment.DefaultSwitches);
    }
    CatalogPatchFile file;
    file.languages = languageIds;
    patch.files.push_back(std::move(file));
    return patch;
}
} // namespace

std::vector<CatalogPatch> Select(const std::vector<std::unique_ptr<QVCore::IO::CStream>>& customFiles,
                                 const std::vector<PatchSpecifier>& requested,
                                 const std::vector<CLanguage>& languages)
{
    std::vector<patchCatalogData::CCustomPatchFile> files;
    for (const auto& stream : customFiles)
    {
        // A null stream throws before any record is built, so no partial result is returned.
        if (!stream)
        {
            throw QVCore::CArgumentNullException(u"customCatalog", std::nullopt, QV_SITE(kFunction));
        }
        files.push_back(patchCatalogData::CCustomPatchFile::Load(*stream));
    }
    const patchCatalogData::CCustomPatchCatalog merged(files);

    std::vector<CatalogPatch> selected;
    for (const patchCatalogData::CustomPatch& custom : merged.GetPatches())
    {
        // Without deployment data there is nothing to build a record from, so the patch is skipped
        // even when requested.
        if (!custom.Deployment)
        {
            continue;
        }
        std::vector<std::uint32_t> languageIds;
        for (const PatchSpecifier& specifier : requested)
        {
            // Only an exact match on all GUID bytes selects the specifier.
            if (std::memcmp(&specifier.Key, &custom.Name.Value(), sizeof(GUID)) != 0)
            {
                continue;
            }
            const CLanguage* language = FirstLanguageFor(languages, specifier.Region);
            if (language != nullptr && Lists(custom.Deployment->Languages, language->GetLegacyName()))
            {
                languageIds.push_back(language->GetId());
            }
        }
        if (!languageIds.empty())
        {
            // Two requested regions whose first listing language is the same, say id 7, give {7}
            // once.
            std::sort(languageIds.begin(), languageIds.end());
            languageIds.erase(std::unique(languageIds.begin(), languageIds.end()), languageIds.end());
            selected.push_back(ToCatalogPatch(custom, languageIds));
        }
    }
    return selected;
}

} // namespace QVDeployment::CustomPatches
