#pragma once

// What every fuzz target needs: running one operation with the system's own exceptions expected,
// and reading the input as UTF-16 text.

#include "QVCore/CException.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace QVFuzz
{

// Runs function; one of the system's exceptions is an expected answer to bad input, anything else
// escapes to the fuzzer as a finding.
template <class TFunction>
void Try(TFunction&& function)
{
    try
    {
        function();
    }
    catch (const QVCore::CException&)
    {
    }
}

// The input as little-endian UTF-16 code units (an odd last byte is dropped).
inline std::u16string WideText(const std::uint8_t* data, std::size_t size)
{
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    return text;
}

} // namespace QVFuzz
