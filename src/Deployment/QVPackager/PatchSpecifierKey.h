#pragma once

#include "QVDeployment/Options/PatchSpecifierOrder.h"
#include "QVPackager.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <string_view>

namespace QVPackager
{

// Specifiers are equal when their 16 key bytes and their region are; the reserved bytes are
// whatever the caller left there and take no part.
struct PatchSpecifierEqual
{
    bool operator()(const PatchSpecifier& left, const PatchSpecifier& right) const noexcept
    {
        return QVDeployment::PatchSpecifierEquals(left, right);
    }
};

struct PatchSpecifierHash
{
    std::size_t operator()(const PatchSpecifier& patch) const noexcept
    {
        const std::string_view key(reinterpret_cast<const char*>(&patch.Key), sizeof(GUID));
        return std::hash<std::string_view>{}(key) ^
               (static_cast<std::size_t>(patch.Region) * 0x9E3779B97F4A7C15u);
    }
};

} // namespace QVPackager
