#pragma once

#include <atomic>

namespace QVCore::Threading
{

// Runs a function once, as std::call_once does, for objects that are constant-initialized: a run
// that raises leaves it undone, and the next call runs the function again. MinGW's std::call_once
// waits forever after a run that raised, so a failure that should be reported on every call would
// hang the second caller.
class COnce
{
public:
    constexpr COnce() noexcept = default;
    COnce(const COnce&) = delete;
    COnce& operator=(const COnce&) = delete;

    template <class TFunction>
    void Call(TFunction&& function)
    {
        if (done_.load(std::memory_order_acquire))
        {
            return;
        }
        // One caller runs the function at a time; the others wait for it, then find it done or run
        // it themselves after a failure.
        while (running_.test_and_set(std::memory_order_acquire))
        {
            running_.wait(true, std::memory_order_relaxed);
        }
        struct SRelease
        {
            std::atomic_flag& flag;
            ~SRelease()
            {
                flag.clear(std::memory_order_release);
                flag.notify_one();
            }
        } release{running_};
        if (!done_.load(std::memory_order_relaxed))
        {
            function();
            done_.store(true, std::memory_order_release);
        }
    }

private:
    std::atomic_flag running_;
    std::atomic<bool> done_{false};
};

} // namespace QVCore::Threading
