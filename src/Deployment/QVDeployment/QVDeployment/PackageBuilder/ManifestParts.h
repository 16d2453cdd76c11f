#pragma once

#include "QVDeployment/Options/CMachineManifest.h"
#include "QVDeployment/Options/PatchSpecifierInfo.h"

#include "QVCore/CGuid.h"
#include "QVCore/CVersion.h"

#include <cstdint>
#include <vector>

namespace QVDeployment
{

// The bytes of "externalIdentifiers.xml": the target machine, this deployment and the deployer
// core that the package carries.
std::vector<std::uint8_t> WriteExternalIdentifiersPart(std::uint32_t machineId,
                                                       const QVCore::CGuid& deploymentId,
                                                       const QVCore::CVersion& deployerCoreVersion);

// The bytes of "machineManifest.xml".
std::vector<std::uint8_t> WriteMachineManifestPart(const CMachineManifest& manifest);

// The bytes of "patchSpecifiers.xml", one entry per specifier in the given order.
std::vector<std::uint8_t> WritePatchSpecifiersPart(const std::vector<PatchSpecifierInfo>& specifiers);

} // namespace QVDeployment
