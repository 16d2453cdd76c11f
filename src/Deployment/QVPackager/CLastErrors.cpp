#include "QVPackager/CLastErrors.h"

#include <algorithm>
#include <atomic>

namespace QVPackager
{

namespace
{
// A number of the calling thread that no other thread of the process ever has, unlike a thread id,
// which a new thread may reuse and would then see the old one's error.
std::uint64_t CurrentThread() noexcept
{
    static std::atomic<std::uint64_t> next{0};
    thread_local std::uint64_t current = 0;
    if (current == 0)
    {
        current = next.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    return current;
}
} // namespace

void CLastErrors::Keep(std::u16string message) noexcept
{
    try
    {
        const std::uint64_t thread = CurrentThread();
        std::lock_guard guard(lock_);
        const std::uint64_t stamp = nextStamp_++;
        auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const SEntry& entry) { return entry.thread == thread; });
        if (found == entries_.end() && entries_.size() >= kMaxThreads)
        {
            found = std::min_element(entries_.begin(), entries_.end(),
                                     [](const SEntry& left, const SEntry& right)
                                     { return left.stamp < right.stamp; });
            found->thread = thread;
        }
        if (found == entries_.end())
        {
            entries_.push_back(SEntry{thread, stamp, std::move(message)});
            return;
        }
        found->stamp = stamp;
        found->message = std::move(message);
    }
    catch (...)
    {
    }
}

std::optional<std::u16string> CLastErrors::Find() const
{
    const std::uint64_t thread = CurrentThread();
    std::lock_guard guard(lock_);
    for (const SEntry& entry : entries_)
    {
        if (entry.thread == thread)
        {
            return entry.message;
        }
    }
    return std::nullopt;
}

} // namespace QVPackager
