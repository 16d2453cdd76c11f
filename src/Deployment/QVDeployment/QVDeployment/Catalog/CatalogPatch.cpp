/*
 * Resolves a patch's files against the catalog context to answer per-region questions: which files
 * serve a region, in which language, under what file name, and with what download record. Every
 * region answer goes through ServingFiles and ServingLanguage. A patch whose single file carries
 * only the All Languages id serves every region in that language. Otherwise each file serves a
 * region through the first of its own language ids whose language lists it. Ids are looked up in
 * the file's context, except the All Languages id, which needs no context.
 */
#include "QVDeployment/Catalog/CatalogPatch.h"

#include "QVDeployment/Catalog/CCatalogContext.h"
#include "QVDeployment/Catalog/CLanguage.h"

#include "QVCore/CExceptions.h"

#include <algorithm>

namespace QVDeployment
{

namespace
{
const CLanguage* FindLanguage(const CatalogPatchFile& file, std::uint32_t id)
{
    // The All Languages id resolves even when file.context is null.
    if (id == CLanguage::AllLanguagesId)
    {
        return &CLanguage::AllLanguages();
    }
    // Without a context, any other id gives null, so such a file serves no region.
    return file.context ? file.context->FindLanguage(id) : nullptr;
}

// The one file in "All Languages" that serves every region, or nullptr.
const CatalogPatchFile* AllLanguagesFile(const CatalogPatch& patch)
{
    // Exactly one file with exactly one id qualifies. A second file, or All Languages among other
    // ids, falls through to per-language matching, where All Languages is tested through
    // ListsRegion like any other language.
    if (patch.files.size() == 1 && patch.files[0].languages.size() == 1 &&
        patch.files[0].languages[0] == CLanguage::AllLanguagesId)
    {
        return &patch.files[0];
    }
    return nullptr;
}

// The file's first language that lists the region, or nullptr.
const CLanguage* ServingLanguage(const CatalogPatchFile& file, std::uint16_t region)
{
    for (std::uint32_t id : file.languages)
    {
        const CLanguage* language = FindLanguage(file, id);
        if (language != nullptr && language->ListsRegion(region))
        {
            return language;
        }
    }
    return nullptr;
}

std::u16string DecoratedFileName(const std::u16string& baseFileName, const CLanguage& language)
{
    // For example, base "fix.exe" with short name "DEU" gives "fix_DEU.exe", and "a.b.msi" gives
    // "a.b_DEU.msi" because the last dot is used. ENU and All Languages keep the base name.
    if (language.GetId() == CLanguage::AllLanguagesId || language.GetShortName() == u"ENU")
    {
        return baseFileName;
    }
    const std::u16string suffix = u"_" + language.GetShortName();
    const std::size_t dot = baseFileName.rfind(u'.');
    if (dot == std::u16string::npos)
    {
        return baseFileName + suffix;
    }
    return baseFileName.substr(0, dot) + suffix + baseFileName.substr(dot);
}

// Each file that serves the region with the language it serves it in, in file order.
std::vector<std::pair<const CatalogPatchFile*, const CLanguage*>> ServingFiles(const CatalogPatch& patch,
                                                                               std::uint16_t region)
{
    // This short-circuits to one entry whatever the region is.
    if (const CatalogPatchFile* file = AllLanguagesFile(patch))
    {
        return {{file, &CLanguage::AllLanguages()}};
    }
    std::vector<std::pair<const CatalogPatchFile*, const CLanguage*>> serving;
    for (const CatalogPatchFile& file : patch.files)
    {
        if (const CLanguage* language = ServingLanguage(file, region))
        {
            serving.emplace_back(&file, language);
        }
    }
    return serving;
}
} // namespace

std::vector<const CLanguage*> CatalogPatchFile::GetLanguages() const
{
    std::vector<const CLanguage*> result;
    result.reserve(languages.size());
    for (std::uint32_t id : languages)
    {
        const CLanguage* language = FindLanguage(*this, id);
        if (language == nullptr)
        {
            // Unlike ServesRegion, which passes over ids missing from the context, this refuses
            // them.
            throw QVCore::CInvalidOperationException(
                u"No such language in this context.",
                QV_SITE(u"QVDeployment::CatalogPatchFile::GetLanguages"));
        }
        result.push_back(language);
    }
    return result;
}

bool CatalogPatchFile::ServesRegion(std::uint16_t region) const
{
    return ServingLanguage(*this, region) != nullptr;
}

bool CatalogPatch::SupportsRegion(std::uint16_t region) const
{
    // Checked first so that a region no language lists is still supported by such a patch.
    if (AllLanguagesFile(*this) != nullptr)
    {
        return true;
    }
    return std::any_of(files.begin(), files.end(),
                       [region](const CatalogPatchFile& file) { return file.ServesRegion(region); });
}

const std::u16string* CatalogPatch::GetCommandLine(CommandLineKind wanted) const
{
    // With repeated kinds, the first entry wins.
    auto found = std::find_if(commandLines.begin(), commandLines.end(),
                              [wanted](const auto& entry) { return entry.first == wanted; });
    return found == commandLines.end() ? nullptr : &found->second;
}

std::u16string CatalogPatch::GetFileName(std::uint16_t region) const
{
    const auto serving = ServingFiles(*this, region);
    // Only the first serving file names the result, although GetDownloadEntries lists every
    // serving file.
    return serving.empty() ? std::u16string() : DecoratedFileName(baseFileName, *serving.front().second);
}

std::vector<CDownloadEntry> CatalogPatch::GetDownloadEntries(std::uint16_t region) const
{
    bool hasRule = false;
    // In a catalog, certificateSetVendor is an index into the context's vendor criteria. A missing
    // context or an out-of-range index leaves hasRule false for every entry.
    if (certificateSetVendor && context && *certificateSetVendor < context->GetVendorCriteria().size())
    {
        const CertValidationRule rule = context->GetVendorCriteria()[*certificateSetVendor].rule;
        // Any other rule value read from the table leaves it false.
        hasRule = rule == CertValidationRule::AllOsTrusted || rule == CertValidationRule::SpecificList;
    }
    std::vector<CDownloadEntry> entries;
    for (const auto& [file, language] : ServingFiles(*this, region))
    {
        CDownloadEntry entry;
        // A missing or out-of-range URL index leaves url empty, meaning no address.
        if (file->url && context && *file->url < context->GetUrls().size())
        {
            entry.url = context->GetUrls()[*file->url].url;
        }
        entry.key = key;
        entry.region = region;
        entry.fileName = DecoratedFileName(baseFileName, *language);
        entry.size = file->size;
        entry.downloadMethod = downloadMethod;
        entry.hasVendorCertificateRule = hasRule;
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace QVDeployment
