#pragma once

#include <cstdint>

namespace QVPackager
{

// Where a call was written, taken as a default argument (`where = CSourceLocation::Current()`), as
// std::source_location does; that one is missing from clang 14 over libstdc++ 12, while these
// built-ins give the same file name and line under both compilers.
struct CSourceLocation
{
    const char* fileName = "";
    std::uint32_t line = 0;

    static constexpr CSourceLocation Current(const char* fileName = __builtin_FILE(),
                                             std::uint32_t line = __builtin_LINE()) noexcept
    {
        return {fileName, line};
    }
};

} // namespace QVPackager
