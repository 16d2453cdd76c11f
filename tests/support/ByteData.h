#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QVTest
{

// The bytes of a vector as a non-null pointer, also when it is empty: the crypto transforms and
// streams refuse a null buffer whatever the count.
inline const std::uint8_t* DataOf(const std::vector<std::uint8_t>& bytes)
{
    static const std::uint8_t none = 0;
    return bytes.empty() ? &none : bytes.data();
}

// Lower-case hexadecimal, for comparing digests with published values.
inline std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes)
    {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

} // namespace QVTest
