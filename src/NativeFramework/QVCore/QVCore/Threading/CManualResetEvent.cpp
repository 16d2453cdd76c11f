#include "QVCore/Threading/CManualResetEvent.h"

namespace QVCore::Threading
{

void CManualResetEvent::Set()
{
    // Notified under the lock: a released waiter may destroy the event as soon as it returns.
    std::lock_guard lock(mutex_);
    signalled_ = true;
    changed_.notify_all();
}

void CManualResetEvent::Reset()
{
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool CManualResetEvent::IsSet() const
{
    std::lock_guard lock(mutex_);
    return signalled_;
}

void CManualResetEvent::Wait() const
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return signalled_; });
}

} // namespace QVCore::Threading
