/*
 * Completion and waiting meet through atomics: Complete switches the state once and signals an
 * event if one is installed, while GetWaitHandle installs the event lazily and signals it itself
 * if completion came first. Either side may call Signal, and signalled_ keeps Set to one call.
 */
#include "QVCore/CAsyncResult.h"

#include "QVCore/CExceptions.h"
#include "QVCore/CMessageCatalogue.h"

namespace QVCore
{

CAsyncResult::~CAsyncResult()
{
    // The result owns the event it installed; an atomic pointer cannot be a unique_ptr.
    delete event_.load();
}

Threading::CManualResetEvent& CAsyncResult::GetWaitHandle()
{
    if (callback_ != nullptr)
    {
        throw CInvalidOperationException(LoadMessage(IDS_WAIT_HANDLE_WITH_CALLBACK),
                                         QV_SITE(u"QVCore::CAsyncResult::GetWaitHandle"));
    }
    if (Threading::CManualResetEvent* existing = event_.load())
    {
        return *existing;
    }
    auto created = std::make_unique<Threading::CManualResetEvent>(false);
    Threading::CManualResetEvent* expected = nullptr;
    // On losing the race, expected holds the winner's event and created frees its own event on
    // return.
    if (!event_.compare_exchange_strong(expected, created.get()))
    {
        // Another thread installed its event first; ours goes away.
        return *expected;
    }
    Threading::CManualResetEvent& installed = *created.release();
    if (IsCompleted())
    {
        Signal(installed);
    }
    return installed;
}

void CAsyncResult::SetAsCompleted()
{
    Complete(kCompleted);
}

void CAsyncResult::SetAsCompletedSynchronously()
{
    Complete(kCompletedSynchronously);
}

void CAsyncResult::Complete(std::uint32_t state)
{
    // The exchange lets exactly one caller see kPending; any later call throws.
    if (state_flag_.exchange(state) != kPending)
    {
        throw CInvalidOperationException(LoadMessage(IDS_ASYNC_RESULT_SET_TWICE),
                                         QV_SITE(u"QVCore::CAsyncResult::SetAsCompleted"));
    }
    if (Threading::CManualResetEvent* event = event_.load())
    {
        Signal(*event);
        return;
    }
    // The callback runs only when no event exists; GetWaitHandle refuses to install one while a
    // callback is set.
    if (callback_ != nullptr)
    {
        callback_->OnCompleted(*this);
    }
}

void CAsyncResult::Signal(Threading::CManualResetEvent& event)
{
    if (!signalled_.exchange(true))
    {
        event.Set();
    }
}

} // namespace QVCore
