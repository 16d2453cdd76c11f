/*
 * Builds a deterministic catalog description for benchmarks. It first creates fixed tables of
 * languages, action sequences, vendor rules and URLs, then adds patchCount patches whose fields
 * cycle through those tables by index. Nothing is random, so each patch depends only on its index.
 * Every vendor, action, URL and language a patch references is an id from the tables built before
 * it.
 */
#include "QVCatalogAuthoring/SyntheticCatalog.h"

#include "QVDeployment/Options/PatchSpecifierOrder.h"

#include "QVCore/CString.h"

namespace QVCatalogAuthoring
{

using namespace QVDeployment;
using QVCore::CString;

namespace
{
constexpr std::uint32_t kLanguageCount = 24;
constexpr std::uint32_t kActionCount = 200;
constexpr std::uint32_t kVendorCount = 50;
constexpr std::uint32_t kUrlCount = 5000;
constexpr std::uint32_t kFilesPerPatch = 16;

// Derives a GUID from the index alone, so rebuilding with the same count gives the same keys.
GUID SyntheticKey(std::uint32_t index)
{
    GUID key{};
    key.Data1 = 0x5EED0000u + index;
    key.Data2 = static_cast<std::uint16_t>(index * 7919u);
    key.Data3 = 0x4ABC;
    key.Data4[0] = 0x80 | static_cast<std::uint8_t>(index & 0x3F);
    for (std::uint32_t i = 1; i < 8; ++i)
    {
        key.Data4[i] = static_cast<std::uint8_t>((index >> (i * 3)) ^ (0x21 * i));
    }
    return key;
}
} // namespace

SCatalogDescription SyntheticCatalog(std::size_t patchCount)
{
    SCatalogDescription description;
    const CLanguage& all = CLanguage::AllLanguages();
    // The all-languages entry goes first and has no regions; the numbered languages 1 to 24 follow
    // it.
    description.languages.emplace_back(all.GetName(), all.GetShortName(), all.GetLegacyName(),
                                       std::vector<std::uint16_t>{}, CLanguage::AllLanguagesId);
    for (std::uint32_t id = 1; id <= kLanguageCount; ++id)
    {
        // Language 1 is ENU and the others are L02 to L24. Each language gets two regions; for
        // example, id 3 gets 1012 and 1013.
        const std::u16string shortName = id == 1 ? u"ENU" : CString::Format(u"L%02u", id);
        const std::vector<std::uint16_t> regions = {static_cast<std::uint16_t>(1000 + id * 4),
                                                    static_cast<std::uint16_t>(1001 + id * 4)};
        description.languages.emplace_back(CString::Format(u"Language %u", id), shortName,
                                           CString::Format(u"LEGACY%u", id), regions, id);
    }
    for (std::uint32_t id = 1; id <= kActionCount; ++id)
    {
        description.actionSequences.emplace_back(
            CString::Format(u"Install sequence %u", id),
            std::vector<DeployAction>{{1, u"copy", u"%TEMP%", u""}, {2, u"run", u"", u"setup.exe /q"}}, id);
    }
    for (std::uint64_t id = 1; id <= kVendorCount; ++id)
    {
        CertValidationCriteria criteria;
        criteria.vendorId = id;
        // Even vendor ids get SpecificList with one subject and one issuer. Odd ids get
        // AllOsTrusted with no lists. With 50 vendors, that is 25 of each.
        criteria.rule = id % 2 == 0 ? CertValidationRule::SpecificList : CertValidationRule::AllOsTrusted;
        if (criteria.rule == CertValidationRule::SpecificList)
        {
            criteria.subjects = {CString::Format(u"CN=Vendor %I64u Code Signing", id)};
            criteria.issuers = {u"CN=Example Issuing CA"};
        }
        description.vendorCriteria.push_back(criteria);
    }
    for (std::uint32_t id = 1; id <= kUrlCount; ++id)
    {
        description.urls.push_back(
            {id, CString::Format(u"https://download.example.com/patches/%u/file.exe", id)});
    }
    for (std::uint32_t index = 0; index < patchCount; ++index)
    {
        SCatalogEntry entry;
        CatalogPatch& patch = entry.patch;
        // Every tenth entry is a service pack, listed by id as catalogs list them.
        entry.idForm = index % 10 == 9;
        patch.kind = entry.idForm ? PatchKind::ServicePack : PatchKind::Patch;
        // Service packs take id-form keys from MakeIdFormPatchKey; the other nine patches in every
        // ten get synthetic GUIDs.
        patch.key = entry.idForm ? MakeIdFormPatchKey(index, 1) : SyntheticKey(index);
        patch.baseFileName = CString::Format(u"windows-update-kb%07u-x64-synthetic-package.exe", index);
        // Vendor, action and download fields cycle by index: index 0 gets vendor 1, index 49 gets
        // vendor 50, and index 50 gets vendor 1 again. Every third patch, starting at index 0, has
        // no download available.
        patch.certificateSetVendor = index % kVendorCount + 1;
        patch.downloadAvailable = index % 3 != 0;
        patch.downloadMethod = static_cast<DownloadMethod>(index % 5);
        patch.action = index % kActionCount + 1;
        patch.commandLines = {
            {CommandLineKind::UninstallFile, u"%SystemRoot%\\system32\\wusa.exe"},
            {CommandLineKind::Switches, u"/quiet /norestart /log:%TEMP%\\install.log"},
            {CommandLineKind::QuietMode, u"/passive"},
            {CommandLineKind::UninstallSwitches, u"/uninstall /quiet /norestart"},
            {CommandLineKind::DisableBackup, u"/nobackup"},
        };
        patch.successCodes = {0, 3010, 1641};
        patch.otherReturnCodes = {1618, 1603, -2145124329};
        for (std::uint32_t f = 0; f < kFilesPerPatch; ++f)
        {
            CatalogPatchFile file;
            // Sizes differ for every patch and file: index 2, file 5 has size 1000000 + 74 + 5 =
            // 1000079.
            file.size = 1000000ull + index * 37ull + f;
            // URLs wrap around the 5000 ids: index 312, file 8 gives (4992 + 8) % 5000 + 1 = 1.
            file.url = (index * kFilesPerPatch + f) % kUrlCount + 1;
            // Each file gets two languages that are seven apart modulo 24, so they never coincide.
            // For example, index 20, file 3 gives languages 24 and 7.
            file.languages = {(index + f) % kLanguageCount + 1, (index + f + 7) % kLanguageCount + 1};
            patch.files.push_back(std::move(file));
        }
        patch.requiredDeploymentFiles = {u"support/common-runtime-redistributable.msi",
                                         u"support/servicing-stack-update.msu"};
        description.patches.push_back(std::move(entry));
    }
    return description;
}

} // namespace QVCatalogAuthoring
