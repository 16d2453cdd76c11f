#pragma once

#include <cstddef>
#include <cstdint>

namespace QVCore::IO::Compression
{

// The CRC-32 of zip entries (the gzip polynomial), continued from crc over length bytes; start
// with 0. Uses the processor's carry-less multiply where it has one: it is the slowest step of
// storing an entry otherwise.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t length) noexcept;

} // namespace QVCore::IO::Compression
