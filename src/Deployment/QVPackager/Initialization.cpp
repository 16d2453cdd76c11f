#include "QVPackager/Initialization.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CGuid.h"
#include "QVCore/IO/CFileStream.h"
#include "QVDeployment/Catalog/CDeploymentCatalog.h"
#include "QVDeployment/PackageBuilder/CDeploymentPackageBuilder.h"
#include "QVPackager/RecordItems.h"
#include "QVWin32/FileApi.h"

namespace QVPackager
{

namespace
{
// Initialize asks for patches, not for a machine's deployment: the one manifest's name is a
// placeholder.
constexpr const char16_t* kManifestMachineName = u"ignored";
// Handed to the package builder by every packager.
constexpr std::uint32_t kPackageBuilderFlag = 1;

std::u16string OrEmpty(const char16_t* text)
{
    return text != nullptr ? std::u16string(text) : std::u16string();
}

std::vector<std::unique_ptr<QVCore::IO::CStream>> OpenCustomFiles(const InitializeParameters& parameters)
{
    std::vector<std::unique_ptr<QVCore::IO::CStream>> streams;
    for (const char16_t* path :
         RecordItems(parameters.CustomFiles, parameters.CustomFilesCount, u"CustomFiles"))
    {
        if (path == nullptr)
        {
            throw QVCore::CArgumentNullException(u"CustomFiles", std::nullopt,
                                                 QV_SITE(u"QVPackager::CPackager::Initialize"));
        }
        streams.push_back(std::make_unique<QVCore::IO::CFileStream>(
            path, QVWin32::GENERIC_READ, QVWin32::FILE_SHARE_READ, nullptr, QVWin32::OPEN_EXISTING,
            QVWin32::FILE_ATTRIBUTE_NORMAL));
    }
    return streams;
}
} // namespace

SRequestedPatches LoadCatalog(const InitializeParameters& parameters,
                              std::unique_ptr<QVDeployment::CDeploymentPackageBuilder>& packageBuilder)
{
    const auto requested =
        RecordItems(parameters.PatchesToLoad, parameters.PatchesToLoadCount, u"PatchesToLoad");
    std::vector<QVDeployment::CMachineManifest> manifests;
    manifests.emplace_back(
        kManifestMachineName, std::vector<PatchSpecifier>(requested.begin(), requested.end()),
        std::vector<QVDeployment::CProductInstancePatches>(), std::vector<QVDeployment::PatchGroup>());
    auto customFiles = OpenCustomFiles(parameters);

    std::vector<PatchSpecifier> unresolved;
    auto catalog = QVDeployment::CDeploymentCatalog::Load(parameters.CatalogPath, std::move(customFiles),
                                                          manifests, unresolved);
    packageBuilder = std::make_unique<QVDeployment::CDeploymentPackageBuilder>(
        std::move(catalog), kPackageBuilderFlag, QVCore::CGuid(parameters.DeploymentId),
        OrEmpty(parameters.VendorPatchesPath), OrEmpty(parameters.SupportFilesPath),
        parameters.VerifyListOfSupportFiles != 0);

    const QVDeployment::CDeploymentCatalog& loaded = packageBuilder->GetCatalog();
    // Every specifier that reaches the check was resolved by the load (a known key serving its
    // region), so the patch is looked up by key alone; GetPatch would say why if it were not.
    return SortRequestedPatches(requested, unresolved,
                                [&](const PatchSpecifier& patch)
                                {
                                    const QVDeployment::CatalogPatch* found = loaded.FindPatch(patch.Key);
                                    return IsUninstallable(found != nullptr ? *found
                                                                            : loaded.GetPatch(patch));
                                });
}

} // namespace QVPackager
