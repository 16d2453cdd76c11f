#pragma once

namespace QVCore
{

namespace Threading
{
class CManualResetEvent;
}

// The state of an asynchronous operation, as the Begin call hands it out.
class IAsyncResult
{
public:
    virtual ~IAsyncResult() = default;
    // The state pointer the caller gave to the Begin call.
    virtual void* GetAsyncState() const = 0;
    // An event set when the operation completes; owned by the result.
    virtual Threading::CManualResetEvent& GetWaitHandle() = 0;
    virtual bool IsCompleted() const = 0;
    virtual bool CompletedSynchronously() const = 0;
};

// Told when an asynchronous operation completes; called on the thread that completed it.
class IAsyncCallback
{
public:
    virtual void OnCompleted(IAsyncResult& result) = 0;

protected:
    ~IAsyncCallback() = default;
};

} // namespace QVCore
