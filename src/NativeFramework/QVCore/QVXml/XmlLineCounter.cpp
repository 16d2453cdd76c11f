#include "QVXml/XmlLineCounter.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace QVXml::LibXml
{

namespace
{
// Kept apart from the members: the bytes are unsigned char, which may alias them, so the loops
// work on locals.
inline void Step(std::uint32_t& line, bool& afterCr, std::uint8_t c) noexcept
{
    if (c > '\r')
    {
        afterCr = false;
        return;
    }
    line += c == '\r' || (c == '\n' && !afterCr) ? 1 : 0;
    afterCr = c == '\r';
}

#if defined(__SSE2__)
// The set bits of a 16-bit mask. std::popcount is a library call where the baseline x86-64 has no
// popcnt instruction, and this runs for every few bytes of a document.
std::uint32_t CountBits16(std::uint32_t x)
{
    x -= (x >> 1) & 0x5555u;
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return (x + (x >> 8)) & 0x1Fu;
}
#endif
} // namespace

void CLineCounter::Count(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to) noexcept
{
    std::uint32_t line = line_;
    bool afterCr = afterCr_;
    to = std::min(to, bytes.size());
    std::size_t at = std::min(from, to);
    while (at < to)
    {
#if defined(__SSE2__)
        // Sixteen bytes at a time, loaded within the span even past the end of the range: without
        // a CR among the bytes counted, their LFs are simply counted.
        if (bytes.size() - at >= 16)
        {
            const std::size_t taken = std::min<std::size_t>(to - at, 16);
            const unsigned counted = taken == 16 ? 0xFFFFu : (1u << taken) - 1u;
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
            const unsigned crs = counted & static_cast<unsigned>(
                                               _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('\r'))));
            if (crs == 0)
            {
                const unsigned lfs =
                    counted &
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n'))));
                line += CountBits16(lfs) - (afterCr && (lfs & 1u) != 0 ? 1 : 0);
                afterCr = false;
            }
            else
            {
                for (std::size_t i = 0; i < taken; ++i)
                {
                    Step(line, afterCr, bytes[at + i]);
                }
            }
            at += taken;
            continue;
        }
#endif
        Step(line, afterCr, bytes[at++]);
    }
    line_ = line;
    afterCr_ = afterCr;
}

void CLineCounter::CountPlain(std::span<const std::uint8_t> bytes) noexcept
{
    std::uint32_t line = line_;
    bool afterCr = afterCr_;
    for (const std::uint8_t c : bytes)
    {
        Step(line, afterCr, c);
    }
    line_ = line;
    afterCr_ = afterCr;
}

} // namespace QVXml::LibXml
