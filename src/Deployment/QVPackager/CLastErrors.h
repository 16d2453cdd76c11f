#pragma once

#include "Include/FailureSink.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace QVPackager
{

// The message of the last failed call on one packager object, per calling thread. Threads come and
// go, so at most kMaxThreads messages are kept: a thread that fails while the store is full takes
// the place of the one whose message is oldest. Safe to use from any thread.
class CLastErrors final : public IFailureSink
{
public:
    static constexpr std::size_t kMaxThreads = 64;

    // Keeps `message` as the calling thread's last error; a failure to keep it is dropped.
    void Keep(std::u16string message) noexcept override;
    // The calling thread's last error, or nothing when it has none here.
    std::optional<std::u16string> Find() const;

private:
    struct SEntry
    {
        std::uint64_t thread;
        std::uint64_t stamp; // order of keeping, to find the oldest
        std::u16string message;
    };

    mutable std::mutex lock_;
    std::vector<SEntry> entries_;
    std::uint64_t nextStamp_ = 0;
};

} // namespace QVPackager
