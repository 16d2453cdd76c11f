/*
 * Creates the packager through the library's entry point and initialises it from
 * CInitializeSettings, converting each UTF-8 path to UTF-16 and filling InitializeParameters with
 * pointers into local strings and vectors. Those locals live until Initialize returns, the only
 * call here that reads them. A failed Initialize throws through ThrowIfCatalogCallFailed naming
 * the catalog.
 */
#include "CPackagerSession.h"

#include "PackagerErrors.h"

namespace qvpkg
{

QVPackager::TPackagerPtr<IPackager4> CreatePackager()
{
    return QVPackager::CreatePackagerAs<IPackager4>(&::CreatePackager);
}

QVPackager::TPackagerPtr<IPackager4> InitializePackager(const CInitializeSettings& settings)
{
    using QVPackager::ToUtf16;
    const std::u16string catalog = ToUtf16(settings.catalog);
    const std::u16string traceLog = ToUtf16(settings.traceLog);
    const std::u16string vendorFiles = ToUtf16(settings.vendorFiles);
    const std::u16string supportFiles = ToUtf16(settings.supportFiles);
    std::vector<std::u16string> customFiles;
    std::vector<const char16_t*> customPointers;
    // Every string is converted before any pointer is taken, since growing customFiles can move
    // its strings and change their c_str; the second loop collects pointers from the settled
    // elements.
    for (const auto& file : settings.customFiles)
    {
        customFiles.push_back(ToUtf16(file));
    }
    for (const auto& file : customFiles)
    {
        customPointers.push_back(file.c_str());
    }

    InitializeParameters parameters{};
    parameters.TraceLevel = settings.traceLevel;
    // Empty optional paths and lists go in as null rather than as empty text; the catalog path is
    // always passed.
    parameters.TraceLogPath = traceLog.empty() ? nullptr : traceLog.c_str();
    parameters.TraceLogMaxFileCount = 1;
    parameters.CatalogPath = catalog.c_str();
    parameters.CustomFilesCount = customPointers.size();
    parameters.CustomFiles = customPointers.empty() ? nullptr : customPointers.data();
    parameters.DeploymentId = settings.deploymentId;
    parameters.PatchesToLoadCount = settings.patches.size();
    parameters.PatchesToLoad = settings.patches.empty() ? nullptr : settings.patches.data();
    parameters.VendorPatchesPath = vendorFiles.empty() ? nullptr : vendorFiles.c_str();
    parameters.SupportFilesPath = supportFiles.empty() ? nullptr : supportFiles.c_str();
    parameters.VerifyListOfSupportFiles = settings.verifySupportFiles ? 1 : 0;

    auto packager = CreatePackager();
    // The packager reaches the caller only after Initialize succeeds; on failure it is released as
    // the exception leaves.
    ThrowIfCatalogCallFailed(packager->Initialize(&parameters),
                             "Initialize with the catalog " + settings.catalog, packager.Get(),
                             settings.catalog);
    return packager;
}

} // namespace qvpkg
