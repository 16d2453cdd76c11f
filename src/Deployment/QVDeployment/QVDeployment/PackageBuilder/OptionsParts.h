#pragma once

#include "QVDeployment/Options/CCoreDeploymentOptions.h"
#include "QVDeployment/Options/CNonCoreDeploymentOptions.h"

#include <cstdint>
#include <vector>

namespace QVDeployment
{

// The bytes of "coreDeploymentOptions.xml".
std::vector<std::uint8_t> WriteCoreDeploymentOptionsPart(const CCoreDeploymentOptions& options);

// The bytes of "nonCoreDeploymentOptions.xml".
std::vector<std::uint8_t> WriteNonCoreDeploymentOptionsPart(const CNonCoreDeploymentOptions& options);

} // namespace QVDeployment
