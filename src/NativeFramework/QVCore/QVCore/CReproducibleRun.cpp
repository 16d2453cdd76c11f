#include "QVCore/CReproducibleRun.h"

#include "QVCore/CExceptions.h"

#include <atomic>

namespace QVCore
{

namespace
{
// Read on every clock and identifier call of the process, so a plain flag guards the rest: the
// values are written before the flag is raised and after it is lowered.
std::atomic<bool> active{false};
CDateTime fixedNow;
std::uint64_t fixedSeed = 0;
std::atomic<std::uint64_t> counter{0};
} // namespace

CReproducibleRun::CReproducibleRun(CDateTime now, std::uint64_t seed)
{
    if (active.load(std::memory_order_acquire))
    {
        throw CInvalidOperationException(u"A reproducible run is already active.",
                                         QV_SITE(u"QVCore::CReproducibleRun::CReproducibleRun"));
    }
    fixedNow = now;
    fixedSeed = seed;
    counter.store(0, std::memory_order_relaxed);
    active.store(true, std::memory_order_release);
}

CReproducibleRun::~CReproducibleRun()
{
    active.store(false, std::memory_order_release);
}

namespace Internal
{
std::optional<CDateTime> ReproducibleNow()
{
    if (!active.load(std::memory_order_acquire))
    {
        return std::nullopt;
    }
    return fixedNow;
}

bool NextReproducibleBytes(std::span<unsigned char> bytes)
{
    if (!active.load(std::memory_order_acquire))
    {
        return false;
    }
    // SplitMix64 over a shared counter: each 8-byte block is one step, so a caller's bytes depend
    // only on how many blocks were drawn before.
    for (std::size_t offset = 0; offset < bytes.size(); offset += 8)
    {
        std::uint64_t z =
            fixedSeed + (counter.fetch_add(1, std::memory_order_relaxed) + 1) * 0x9E3779B97F4A7C15u;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        z ^= z >> 31;
        for (std::size_t i = offset; i < bytes.size() && i < offset + 8; ++i)
        {
            bytes[i] = static_cast<unsigned char>(z >> (8 * (i - offset)));
        }
    }
    return true;
}
} // namespace Internal

} // namespace QVCore
