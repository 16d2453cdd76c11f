/*
 * Runs queued file reads and writes on a process-wide pool of worker threads. The pool is a
 * function-local static built by the first call to BindHandle, BeginRead or BeginWrite, so its
 * threads start then. Each Begin call wraps the positional I/O and its completion in a closure;
 * Queue appends it to a mutex-guarded deque, and a worker pops it in FIFO order. At static
 * destruction the pool sets stopping_, wakes every worker and joins them once the queue is empty.
 */
#include "QVCore/Threading/CThreadPool.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CString.h"
#include "QVCore/Diagnostics/CEventLog.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/ComError.h"
#include "QVWin32/FileApi.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace QVCore::Threading
{

namespace
{
// At most this many operations run at once; further ones wait in the queue, so a slow completion
// delays later I/O.
constexpr unsigned kThreadCount = 2;

class CPool
{
public:
    CPool()
    {
        for (unsigned i = 0; i < kThreadCount; ++i)
        {
            threads_.emplace_back([this] { Run(); });
        }
    }

    ~CPool()
    {
        {
            std::lock_guard lock(mutex_);
            // Set under the lock so that a worker between its predicate check and its wait cannot
            // miss the change.
            stopping_ = true;
        }
        available_.notify_all();
        for (auto& thread : threads_)
        {
            thread.join();
        }
    }

    void Queue(std::function<void()> work)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
        }
        available_.notify_one();
    }

private:
    void Run()
    {
        for (;;)
        {
            std::function<void()> work;
            {
                std::unique_lock lock(mutex_);
                // Wakes on stop or on work. With stopping_ set, a worker still takes items until
                // the deque is empty, so queued completions run before the join.
                available_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty())
                {
                    return;
                }
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            // Called outside the lock so that other workers and Queue are not held up while the
            // work runs.
            RunGuarded(work);
        }
    }

    // Nothing may escape a pool thread; what would is reported to the event log, where an
    // administrator looks.
    static void RunGuarded(const std::function<void()>& work) noexcept
    {
        try
        {
            work();
        }
        catch (const CException& e)
        {
            Report(e.ToString());
        }
        catch (const std::exception& e)
        {
            Report(CString::FromUtf8Lenient(e.what()));
        }
        catch (const QVWin32::_com_error& e)
        {
            Report(e.ErrorMessage());
        }
        catch (...)
        {
            Report(u"Unknown error.");
        }
    }

    static void Report(const std::u16string& text) noexcept
    {
        try
        {
            Diagnostics::CEventLog(u"QVN").WriteEntry({text});
        }
        catch (...)
        {
            // The event log is the last resort; there is nowhere further to report to.
        }
    }

    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

CPool& Pool()
{
    // Constructed on the first call (C++ makes this thread-safe) and destroyed at process exit,
    // which runs the draining join.
    static CPool pool;
    return pool;
}
} // namespace

void CThreadPool::BindHandle(int handle)
{
    if (handle < 0)
    {
        throw CArgumentNullException(u"handle", std::nullopt,
                                     QV_SITE(u"QVCore::Threading::CThreadPool::BindHandle"));
    }
    if (const std::uint32_t error = QVWin32::GetHandleInformation(handle); error != 0)
    {
        throw QVWin32::CWin32Exception(error, std::nullopt,
                                       QV_SITE(u"QVCore::Threading::CThreadPool::BindHandle"));
    }
    // Called only for its side effect: the worker threads start now rather than on the first read
    // or write.
    Pool();
}

void CThreadPool::BeginRead(int handle, void* buffer, std::size_t count, std::uint64_t offset,
                            IOCompletion completion)
{
    Pool().Queue(
        [=, completion = std::move(completion)]
        {
            std::uint64_t done = 0;
            // The lambda captures the buffer pointer by value, not the bytes it points at.
            const std::uint32_t error = QVWin32::ReadFileAt(
                handle, offset, std::span(static_cast<std::uint8_t*>(buffer), count), done);
            completion(error, done);
        });
}

void CThreadPool::BeginWrite(int handle, const void* buffer, std::size_t count, std::uint64_t offset,
                             IOCompletion completion)
{
    Pool().Queue(
        [=, completion = std::move(completion)]
        {
            std::uint64_t done = 0;
            const std::uint32_t error = QVWin32::WriteFileAt(
                handle, offset, std::span(static_cast<const std::uint8_t*>(buffer), count), done);
            completion(error, done);
        });
}

} // namespace QVCore::Threading
