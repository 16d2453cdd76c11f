#pragma once

#include <cstdint>

namespace QVDeployment
{

// Which deployer core library to take; any other value means x86.
enum DeployerCoreArchitecture : std::uint32_t
{
    DeployerCoreX86 = 0,
    DeployerCoreX64 = 1,
    DeployerCoreArm64 = 2,
};

namespace CatalogPartNames
{

// A catalog and a deployment package name their tables alike; the names are part of both formats.
inline constexpr const char16_t* Languages = u"deployment/languages.xml";
inline constexpr const char16_t* PatchDeployments = u"deployment/patchDeployments.obf";
inline constexpr const char16_t* DeployActions = u"deployment/deployActions.obf";
inline constexpr const char16_t* VendorCertificates = u"deployment/vendorCertificates.xml";
inline constexpr const char16_t* Urls = u"deployment/urls.obf";
inline constexpr const char16_t* DeploymentFolder = u"deployment/";

// The deployer core's file name for an architecture; the part is this name inside the deployment
// folder.
inline constexpr const char16_t* DeployerCoreFileName(std::uint32_t architecture) noexcept
{
    switch (architecture)
    {
    case DeployerCoreArm64:
        return u"QVDeployerCoreArm64.dll";
    case DeployerCoreX64:
        return u"QVDeployerCore64.dll";
    default:
        return u"QVDeployerCore.dll";
    }
}

} // namespace CatalogPartNames

} // namespace QVDeployment
