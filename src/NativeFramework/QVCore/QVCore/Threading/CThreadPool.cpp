#include "QVCore/Threading/CThreadPool.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CString.h"
#include "QVCore/Diagnostics/CEventLog.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/ComError.h"
#include "QVWin32/SystemErrors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace QVCore::Threading
{

namespace
{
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
                available_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty())
                {
                    return;
                }
                work = std::move(queue_.front());
                queue_.pop_front();
            }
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
    static CPool pool;
    return pool;
}

// Repeats the transfer until count bytes moved, the file ended or the call failed; returns the
// Win32 error (0 on success).
template <class TByte, class TTransfer>
std::uint32_t TransferAll(TByte* bytes, std::size_t count, std::uint64_t offset, std::uint64_t& done,
                          TTransfer transfer)
{
    done = 0;
    while (done < count)
    {
        const ssize_t n = transfer(bytes + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n < 0)
        {
            return QVWin32::Win32ErrorFromErrno(errno);
        }
        if (n == 0)
        {
            break;
        }
        done += static_cast<std::uint64_t>(n);
    }
    return 0;
}
} // namespace

void CThreadPool::BindHandle(int handle)
{
    if (handle < 0)
    {
        throw CArgumentNullException(u"handle", std::nullopt,
                                     QV_SITE(u"QVCore::Threading::CThreadPool::BindHandle"));
    }
    if (::fcntl(handle, F_GETFD) < 0)
    {
        QVWin32::CWin32Exception::ThrowLastError(std::nullopt,
                                                 QV_SITE(u"QVCore::Threading::CThreadPool::BindHandle"));
    }
    Pool();
}

void CThreadPool::BeginRead(int handle, void* buffer, std::size_t count, std::uint64_t offset,
                            IOCompletion completion)
{
    Pool().Queue(
        [=, completion = std::move(completion)]
        {
            std::uint64_t done = 0;
            const std::uint32_t error = TransferAll(static_cast<std::uint8_t*>(buffer), count, offset, done,
                                                    [handle](std::uint8_t* at, std::size_t n, off_t from)
                                                    { return ::pread(handle, at, n, from); });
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
            const std::uint32_t error =
                TransferAll(static_cast<const std::uint8_t*>(buffer), count, offset, done,
                            [handle](const std::uint8_t* at, std::size_t n, off_t from)
                            { return ::pwrite(handle, at, n, from); });
            completion(error, done);
        });
}

} // namespace QVCore::Threading
