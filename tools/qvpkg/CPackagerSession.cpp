#include "CPackagerSession.h"

#include "PackagerErrors.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>

namespace qvpkg
{

CPackagerLibrary::CPackagerLibrary(const std::string& path)
{
    std::string chosen = path;
    if (chosen.empty())
    {
        const char* setting = std::getenv("QV_LIBRARY_PATH");
        chosen = setting != nullptr && *setting != '\0' ? setting : "libQVPackager.so.9";
    }
    handle_ = dlopen(chosen.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr)
    {
        throw std::runtime_error("cannot load the packager library " + chosen + ": " + dlerror() +
                                 "; name it with --library PATH or the setting QV_LIBRARY_PATH");
    }
    create_ = reinterpret_cast<PFN_CreatePackager>(dlsym(handle_, "CreatePackager"));
    if (create_ == nullptr)
    {
        dlclose(handle_);
        throw std::runtime_error(chosen + " does not export CreatePackager; is it the packager library?");
    }
}

CPackagerLibrary::~CPackagerLibrary()
{
    dlclose(handle_);
}

QVPackager::TPackagerPtr<IPackager4> CPackagerLibrary::CreatePackager() const
{
    return QVPackager::CreatePackagerAs<IPackager4>(create_);
}

QVPackager::TPackagerPtr<IPackager4> InitializePackager(const CPackagerLibrary& library,
                                                        const CInitializeSettings& settings)
{
    using QVPackager::ToUtf16;
    const std::u16string catalog = ToUtf16(settings.catalog);
    const std::u16string traceLog = ToUtf16(settings.traceLog);
    const std::u16string vendorFiles = ToUtf16(settings.vendorFiles);
    const std::u16string supportFiles = ToUtf16(settings.supportFiles);
    std::vector<std::u16string> customFiles;
    std::vector<const char16_t*> customPointers;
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

    auto packager = library.CreatePackager();
    ThrowIfCatalogCallFailed(packager->Initialize(&parameters),
                             "Initialize with the catalog " + settings.catalog, packager.Get(),
                             settings.catalog);
    return packager;
}

} // namespace qvpkg
