#include "QVCore/IO/Compression/Crc32.h"

#ifdef QV_CRC32_ZLIB
#include <zlib.h>
#else
#include <isa-l/crc.h>
#endif

#include <algorithm>
#include <climits>

namespace QVCore::IO::Compression
{

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t length) noexcept
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The library takes a 64-bit length, but stay within what every version accepts.
    while (length > 0)
    {
        const std::size_t step = std::min<std::size_t>(length, UINT_MAX);
#ifdef QV_CRC32_ZLIB
        crc = static_cast<std::uint32_t>(::crc32(crc, bytes, static_cast<uInt>(step)));
#else
        crc = crc32_gzip_refl(crc, bytes, step);
#endif
        bytes += step;
        length -= step;
    }
    return crc;
}

} // namespace QVCore::IO::Compression
