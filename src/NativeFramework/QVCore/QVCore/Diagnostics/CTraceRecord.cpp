#include "QVCore/Diagnostics/CTraceRecord.h"

#include <unistd.h>

#include <chrono>

namespace QVCore::Diagnostics
{

namespace
{
// Ticks from 0001-01-01 to the Unix epoch.
constexpr std::int64_t kUnixEpochTicks = 621'355'968'000'000'000;

std::int64_t UtcNowTicks()
{
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    auto sinceEpoch = std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch());
    return sinceEpoch.count() + kUnixEpochTicks;
}
} // namespace

CTraceRecord CTraceRecord::Now(std::u16string function, std::u16string file, std::uint32_t line)
{
    CTraceRecord record;
    record.function = std::move(function);
    record.file = std::move(file);
    record.line = line;
    record.threadId = static_cast<std::uint32_t>(gettid());
    record.timeStamp = UtcNowTicks();
    return record;
}

} // namespace QVCore::Diagnostics
