#pragma once

#include "QVCore/CException.h"
#include "QVCore/IAsyncResult.h"
#include "QVCore/Threading/CManualResetEvent.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace QVCore
{

// An asynchronous result that goes from pending to completed exactly once. The completing thread
// and the waiting thread meet through atomics: the event is installed by compare-and-swap and set at
// most once; with a callback there is no event and the callback is told instead.
class CAsyncResult : public IAsyncResult
{
public:
    CAsyncResult(IAsyncCallback* callback, void* state) : callback_(callback), state_(state) {}
    CAsyncResult(const CAsyncResult&) = delete;
    CAsyncResult& operator=(const CAsyncResult&) = delete;
    ~CAsyncResult() override;

    void* GetAsyncState() const override { return state_; }
    // Raises CInvalidOperationException (60017) when a callback was given.
    Threading::CManualResetEvent& GetWaitHandle() override;
    bool IsCompleted() const override { return state_flag_.load() != kPending; }
    bool CompletedSynchronously() const override { return state_flag_.load() == kCompletedSynchronously; }

    // Marks the operation completed; raises CInvalidOperationException (60016) the second time.
    void SetAsCompleted();
    // Marks an operation that finished inside its Begin call.
    void SetAsCompletedSynchronously();

    // The failure that ended the operation, replacing an earlier one; none when it succeeded.
    void SetException(const CException& exception) { exception_ = exception.Clone(); }
    const CException* GetException() const { return exception_.get(); }

private:
    static constexpr std::uint32_t kPending = 0;
    static constexpr std::uint32_t kCompletedSynchronously = 1;
    static constexpr std::uint32_t kCompleted = 2;

    void Complete(std::uint32_t state);
    // Sets the event unless another thread did already.
    void Signal(Threading::CManualResetEvent& event);

    IAsyncCallback* callback_;
    void* state_;
    std::atomic<std::uint32_t> state_flag_{kPending};
    std::atomic<Threading::CManualResetEvent*> event_{nullptr};
    std::atomic<bool> signalled_{false};
    std::unique_ptr<CException> exception_;
};

// An asynchronous result that also carries the operation's value.
template <class T>
class CAsyncResultT : public CAsyncResult
{
public:
    using CAsyncResult::CAsyncResult;
    void SetResult(T value) { result_ = value; }
    T GetResult() const { return result_; }

private:
    T result_{};
};

} // namespace QVCore
