/*
 * Tests CAsyncResult and CAsyncResultT completion. A result may be completed only once. Completion
 * calls the callback given at construction exactly once; without a callback, it sets a
 * manual-reset event that GetWaitHandle creates on demand and returns again on every later call. A
 * stored exception is a copy that keeps its dynamic type, and a later SetException replaces it.
 */
#include "QVCore/CAsyncResult.h"
#include "QVCore/CExceptions.h"

#include <gtest/gtest.h>

#include <thread>

using namespace QVCore;

namespace
{

// Records how many times completion was reported and which result reported it.
class CCountingCallback final : public IAsyncCallback
{
public:
    void OnCompleted(IAsyncResult& result) override
    {
        ++calls;
        last = &result;
    }
    int calls = 0;
    IAsyncResult* last = nullptr;
};

TEST(CAsyncResult, CompletesOnceAndTellsTheCallback)
{
    CCountingCallback callback;
    int state = 0;
    // The state pointer is stored and handed back unchanged.
    CAsyncResultT<std::uint64_t> result(&callback, &state);
    EXPECT_EQ(&state, result.GetAsyncState());
    EXPECT_FALSE(result.IsCompleted());
    result.SetResult(42);
    // SetResult only stores the value; SetAsCompleted is what marks completion and calls the
    // callback.
    result.SetAsCompleted();
    EXPECT_TRUE(result.IsCompleted());
    // Plain SetAsCompleted counts as asynchronous completion.
    EXPECT_FALSE(result.CompletedSynchronously());
    EXPECT_EQ(1, callback.calls);
    EXPECT_EQ(&result, callback.last);
    EXPECT_EQ(42u, result.GetResult());
    try
    {
        // A second completion throws and, as the later count shows, does not call the callback
        // again.
        result.SetAsCompleted();
        FAIL() << "completed twice";
    }
    catch (const CInvalidOperationException& e)
    {
        EXPECT_EQ(u"Async result can only be set once", e.GetMessage());
    }
    EXPECT_EQ(1, callback.calls);
}

TEST(CAsyncResult, WaitHandleIsRefusedWithACallback)
{
    CCountingCallback callback;
    CAsyncResult result(&callback, nullptr);
    try
    {
        // With a callback set, the wait handle is refused outright rather than created.
        result.GetWaitHandle();
        FAIL() << "wait handle handed out";
    }
    catch (const CInvalidOperationException& e)
    {
        EXPECT_EQ(u"Wait handle cannot be used for async operation completion notification when callback is "
                  u"specified",
                  e.GetMessage());
    }
}

TEST(CAsyncResult, WaitHandleIsSetWhetherMadeBeforeOrAfterCompletion)
{
    CAsyncResult early(nullptr, nullptr);
    Threading::CManualResetEvent& before = early.GetWaitHandle();
    EXPECT_FALSE(before.IsSet());
    EXPECT_EQ(&before, &early.GetWaitHandle());
    early.SetAsCompleted();
    EXPECT_TRUE(before.IsSet());

    CAsyncResult late(nullptr, nullptr);
    // Completing before any handle exists must still yield a set event when one is asked for
    // later.
    late.SetAsCompletedSynchronously();
    EXPECT_TRUE(late.CompletedSynchronously());
    EXPECT_TRUE(late.GetWaitHandle().IsSet());
}

TEST(CAsyncResult, CompletionOnAnotherThreadReleasesTheWaiter)
{
    // Repeated rounds give the race between the completer thread and the waiter many chances to
    // show; Wait must return whether completion lands before or after the handle is made.
    for (int round = 0; round < 200; ++round)
    {
        CAsyncResult result(nullptr, nullptr);
        std::thread completer([&] { result.SetAsCompleted(); });
        result.GetWaitHandle().Wait();
        EXPECT_TRUE(result.IsCompleted());
        completer.join();
    }
}

TEST(CAsyncResult, KeepsACopyOfTheFailureWithItsType)
{
    CAsyncResult result(nullptr, nullptr);
    EXPECT_EQ(nullptr, result.GetException());
    result.SetException(CNotSupportedException(u"first", QV_SITE(u"Test")));
    // The second SetException replaces the first.
    result.SetException(CInvalidOperationException(u"second", QV_SITE(u"Test")));
    ASSERT_NE(nullptr, result.GetException());
    // Throw rethrows the stored copy as its own derived type, not as the base CException.
    EXPECT_THROW(result.GetException()->Throw(), CInvalidOperationException);
    EXPECT_EQ(u"second", result.GetException()->GetMessage());
}

} // namespace
