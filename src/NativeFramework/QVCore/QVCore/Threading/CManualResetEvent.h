#pragma once

#include <condition_variable>
#include <mutex>

namespace QVCore::Threading
{

// A manual-reset event: once Set, every waiter is released until Reset.
class CManualResetEvent
{
public:
    explicit CManualResetEvent(bool signalled = false) : signalled_(signalled) {}
    CManualResetEvent(const CManualResetEvent&) = delete;
    CManualResetEvent& operator=(const CManualResetEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // Blocks until the event is set.
    void Wait() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool signalled_;
};

} // namespace QVCore::Threading
