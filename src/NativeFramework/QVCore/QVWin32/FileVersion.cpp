/*
 * Splits the two version words into four 16-bit parts, high half first.
 */
#include "QVWin32/FileVersion.h"

namespace QVWin32
{

QVCore::CVersion ToFileVersion(const std::array<std::uint32_t, 2>& words)
{
    const auto [mostSignificant, leastSignificant] = words;
    // Words {0x00020001, 0x00030004} give version 2.1.3.4.
    return QVCore::CVersion(static_cast<std::int32_t>(mostSignificant >> 16),
                            static_cast<std::int32_t>(mostSignificant & 0xFFFF),
                            static_cast<std::int32_t>(leastSignificant >> 16),
                            static_cast<std::int32_t>(leastSignificant & 0xFFFF));
}

} // namespace QVWin32
