#pragma once

#include "QVCore/CDateTime.h"

#include <cstdint>
#include <optional>
#include <span>

namespace QVCore
{

// While one lives, the whole process runs on a fixed clock and a seeded random source:
// CDateTime::UtcNow returns `now`, and CGuid::NewGuid and CRandomNumberGenerator take their bytes
// from a sequence that `seed` determines. Two builds of the same request, on any system, then write
// the same bytes, which lets tests compare builds byte for byte. Never for anything kept: the
// sequence is predictable by design. The library's exported interface
// never makes one; a test program that links the library's code does. One at a time: a second
// raises CInvalidOperationException.
class CReproducibleRun
{
public:
    CReproducibleRun(CDateTime now, std::uint64_t seed);
    ~CReproducibleRun();
    CReproducibleRun(const CReproducibleRun&) = delete;
    CReproducibleRun& operator=(const CReproducibleRun&) = delete;
};

namespace Internal
{
// The fixed time while a run lives.
std::optional<CDateTime> ReproducibleNow();
// Fills `bytes` with the next bytes of the seeded sequence while a run lives; false otherwise.
bool NextReproducibleBytes(std::span<unsigned char> bytes);
} // namespace Internal

} // namespace QVCore
