#pragma once

#include <string_view>

namespace QVCore
{

// Ordinal comparison of UTF-16 code units with only the letters a-z folded to A-Z, as names in zip
// archives and OPC packages are compared. Because the fold goes to upper case, "_" (0x5F) sorts
// after every letter. Returns a negative value, 0 or a positive value.
int CompareOrdinalIgnoreCase(std::u16string_view left, std::u16string_view right) noexcept;

// Strict weak ordering for ordered containers keyed by such names.
struct COrdinalIgnoreCaseLess
{
    using is_transparent = void;
    bool operator()(std::u16string_view left, std::u16string_view right) const noexcept
    {
        return CompareOrdinalIgnoreCase(left, right) < 0;
    }
};

} // namespace QVCore
