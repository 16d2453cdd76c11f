#pragma once

#include <cstdint>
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

} // namespace QVTest
