#pragma once

#include "QVCore/CDateTime.h"
#include "QVCore/CVersion.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Opc
{

// The core-properties part of a new package: created and modified at `now`, and the container
// version as four numbers.
std::vector<std::uint8_t> WriteCoreProperties(const QVCore::CVersion& version, const QVCore::CDateTime& now);

struct CCoreProperties
{
    std::optional<QVCore::CVersion> version;
    std::optional<QVCore::CDateTime> date;
};

// The version and the later of the created and modified dates of a core-properties part.
CCoreProperties ReadCoreProperties(const std::vector<std::uint8_t>& document);

} // namespace Opc
