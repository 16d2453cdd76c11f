#pragma once

#include <cstdint>
#include <string_view>

namespace patchCatalogData::FileTestOperator
{

enum : std::uint32_t
{
    Equal = 0,
    NotEqual = 1,
    Less = 2,
    LessOrEqual = 3,
    Greater = 4,
    GreaterOrEqual = 5,
    Exists = 6,
    NotExists = 7,
};

// "=", "!=", "<", "<=", ">", ">=", "Exists", "NotExists" (exact case); anything else raises
// CArgumentException ("val", "Invalid value").
std::uint32_t ParseCustom(std::u16string_view val);

} // namespace patchCatalogData::FileTestOperator
