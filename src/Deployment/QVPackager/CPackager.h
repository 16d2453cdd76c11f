#pragma once

#include "QVPackager.h"

#include <cstdint>
#include <memory>

namespace QVPackager
{

// The packager object behind every interface that CreatePackager hands out. Reference-counted;
// destroyed when the last reference is released. Method bodies run one at a time under the
// object's recursive lock, and every failure is returned as an HRESULT; its traced text is kept as
// the calling thread's last error, which IPackagerErrorInfo hands out.
class CPackager final : public IPackager92,
                        public IPackager93,
                        public IPackager94,
                        public IPackager2,
                        public IPackager3,
                        public IPackager4,
                        public IPackagerErrorInfo
{
public:
    CPackager();
    CPackager(const CPackager&) = delete;
    CPackager& operator=(const CPackager&) = delete;
    ~CPackager();

    // The pointer of the interface riid names (IID_IUnknown gives IPackager93), or null. Adds no
    // reference.
    void* FindInterface(const IID& riid) noexcept;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Initialize(const InitializeParameters92* parameters) override;
    HRESULT Initialize(const InitializeParameters* parameters) override;
    HRESULT GetInstallablePatches(PatchSpecifierList* installablePatches) override;
    HRESULT GetUninstallablePatches(PatchSpecifierList* uninstallablePatches) override;
    HRESULT GetUnresolvedPatches(PatchSpecifierList* unresolvedPatches) override;
    HRESULT GetPatchFileName(const PatchSpecifier* patch, const char16_t** fileName) override;
    HRESULT GetDownloadInformation(const PatchSpecifier* patch, DownloadInformation* info) override;
    HRESULT IsPatchFileSignatureValid(const PatchSpecifier* patch, const char16_t* filePath,
                                      QV_BOOL16* isValid) override;
    HRESULT ExtractDeployInterpreter(const char16_t* catalogPath, const char16_t* extractPath) override;
    HRESULT BuildDeploymentPackage(const PackageManifest* manifest, const char16_t* packagePath,
                                   const DeploymentOptions92* deploymentOptions) override;
    HRESULT BuildDeploymentPackage(const PackageManifest* manifest, const char16_t* packagePath,
                                   const DeploymentOptions93* deploymentOptions) override;
    HRESULT BuildDeploymentPackage(const PackageManifest* manifest, const char16_t* packagePath,
                                   const DeploymentOptions2* deploymentOptions) override;
    HRESULT BuildDeploymentPackage(const PackageManifest* manifest, const char16_t* packagePath,
                                   const DeploymentOptions3* deploymentOptions) override;
    HRESULT BuildDeploymentPackage(const PackageManifest4* manifest, const char16_t* packagePath,
                                   const DeploymentOptions3* deploymentOptions) override;

    HRESULT GetLastErrorMessage(char16_t* buffer, std::uint32_t capacity, std::uint32_t* length) override;

private:
    class impl;

    HRESULT GetList(const char16_t* function, const char16_t* nullMessage, PatchSpecifierList* target,
                    const PatchSpecifierList impl::*list);
    template <class TManifest, class TOptions>
    HRESULT BuildDeploymentPackageCommon(const TManifest* manifest, const char16_t* packagePath,
                                         const TOptions* deploymentOptions);

    std::unique_ptr<impl> impl_;
};

} // namespace QVPackager
