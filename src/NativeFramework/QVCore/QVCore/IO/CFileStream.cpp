/*
 * Implements a file stream over a descriptor from the QVWin32 layer, and keeps the stream position
 * in the object rather than asking the system for it. Whether the stream is overlapped is fixed
 * when it is opened. A synchronous stream uses Read, Write, Seek, Lock and CopyFrom directly. An
 * overlapped stream starts work through the thread pool with Begin and collects it with End, one
 * operation at a time. The operation being run is held in impl::outstanding and shared with the
 * pool's completion job. End and Close wait for that job to finish with the stream before they
 * drop the shared result. Large copies go through a buffer and start write-back every 8 MiB;
 * smaller ones ask the kernel to copy.
 */
#include "QVCore/IO/CFileStream.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CAsyncResult.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"
#include "QVCore/Threading/CThreadPool.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/FileInformation.h"
#include "QVWin32/FileLocks.h"
#include "QVWin32/SystemErrors.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <thread>
#include <vector>

namespace QVCore::IO
{

using QVWin32::CWin32Exception;

namespace
{
using QVWin32::kErrorInvalidParameter;
using QVWin32::kErrorLockViolation;
using QVWin32::kErrorNotSupported;

// Marked noreturn, so ThrowIfClosed and similar checks need no return path after the call.
[[noreturn]] void ThrowInvalidHandle(const char16_t* function)
{
    throw CInvalidOperationException(LoadMessage(IDS_HANDLE_INVALID), QV_SITE(function));
}
} // namespace

// The result of one overlapped operation; the direction tells EndRead from EndWrite. The stream
// and the pool job share it, so the job never touches a released result.
class CFileStreamAsyncResult final : public CAsyncResultT<std::uint64_t>
{
public:
    // isWrite is kept so that End can refuse a result passed to the wrong End, for example a
    // read's result given to EndWrite.
    CFileStreamAsyncResult(IAsyncCallback* callback, void* state, bool isWrite)
        : CAsyncResultT(callback, state), isWrite_(isWrite)
    {
    }
    bool IsWrite() const { return isWrite_; }

    // Runs on the pool thread: marks the result completed (telling the callback, which may end the
    // operation on this thread), then lets waiters go.
    void Finish()
    {
        // The thread id is stored before SetAsCompleted runs, so a callback that calls End on this
        // thread skips the wait in WaitFinished. finished_ is set last, so a waiter on another
        // thread wakes only after the callback has returned.
        completingThread_.store(std::this_thread::get_id());
        SetAsCompleted();
        completingThread_.store(std::thread::id());
        finished_.Set();
    }

    // Waits until the completion routine is done with the stream. Inside the completion callback
    // the operation is already complete and waiting would never end.
    void WaitFinished() const
    {
        if (completingThread_.load() != std::this_thread::get_id())
        {
            finished_.Wait();
        }
    }

private:
    bool isWrite_;
    std::atomic<std::thread::id> completingThread_{};
    Threading::CManualResetEvent finished_;
};

class CFileStream::impl
{
public:
    std::u16string name;
    int fd = -1;
    // Starts with seeking only; the constructor adds the read and write bits from the access
    // requested.
    std::uint32_t capabilities = StreamCanSeek;
    bool overlapped = false;
    // Atomic because the pool thread adds to it on completion while the owner may read it through
    // GetPosition.
    std::atomic<std::uint64_t> position{0};
    // Non-null from a successful Begin until End or Close collects the operation; Begin and
    // overlapped Seek refuse to run while it is set.
    std::shared_ptr<CFileStreamAsyncResult> outstanding;

    // A stream destroyed without Close still waits for its outstanding operation and closes the
    // descriptor, without raising.
    ~impl() { CloseHandle(); }

    void ThrowIfClosed(const char16_t* function) const
    {
        if (fd < 0)
        {
            ThrowInvalidHandle(function);
        }
    }

    // An outstanding operation is waited for first: its buffer and position belong to the caller
    // and to this stream until it ends.
    void CloseHandle()
    {
        if (fd < 0)
        {
            return;
        }
        if (outstanding != nullptr)
        {
            outstanding->WaitFinished();
            // Dropped only after the wait, so the pool job has finished with both the result and
            // this impl before the descriptor closes.
            outstanding.reset();
        }
        QVWin32::CloseHandle(fd);
        fd = -1;
    }

    // Runs on a pool thread when the operation of result ends.
    void CompleteIOCallback(CFileStreamAsyncResult& result, std::uint32_t error,
                            std::uint64_t bytesTransferred)
    {
        if (error != 0)
        {
            // On failure the position stays where it was, so the next Begin starts from the same
            // offset.
            result.SetException(CWin32Exception(error, std::u16string(),
                                                QV_SITE(u"QVCore::IO::CFileStream::CompleteIOCallback")));
        }
        else
        {
            // Example: a read begun at 4096 that moves 512 bytes leaves the position at 4608 for
            // the next Begin.
            position.fetch_add(bytesTransferred);
            result.SetResult(bytesTransferred);
        }
        // Called last, after the result, the error and the position are set, so End sees all of
        // them.
        result.Finish();
    }

    IAsyncResult* Begin(bool isWrite, const void* buffer, std::size_t count, IAsyncCallback* callback,
                        void* state, const char16_t* function)
    {
        ThrowIfClosed(function);
        if (!overlapped)
        {
            throw CInvalidOperationException(LoadMessage(IDS_ASYNC_ON_NON_OVERLAPPED), QV_SITE(function));
        }
        if (buffer == nullptr)
        {
            throw CArgumentNullException(u"buffer", std::nullopt, QV_SITE(function));
        }
        ThrowIfOutstanding(function);
        auto result = std::make_shared<CFileStreamAsyncResult>(callback, state, isWrite);
        // The lambda holds a shared reference to the result, so the result lives as long as the
        // pool job. It reaches the impl through a raw this pointer, which CloseHandle's wait keeps
        // valid while the job runs.
        auto completion = [this, result](std::uint32_t error, std::uint64_t bytes)
        {
            CompleteIOCallback(*result, error, bytes);
        };
        // Recorded before the pool starts the job, because the job's callback may call End on the
        // pool thread at once, and End checks against outstanding.
        outstanding = result;
        try
        {
            if (isWrite)
            {
                // The stored position is passed as the explicit offset for the operation.
                Threading::CThreadPool::BeginWrite(fd, buffer, count, position.load(), completion);
            }
            else
            {
                // const_cast only because Begin takes a const pointer for both directions; a
                // read's buffer came in as non-const through BeginRead.
                Threading::CThreadPool::BeginRead(fd, const_cast<void*>(buffer), count, position.load(),
                                                  completion);
            }
        }
        catch (...)
        {
            // A start that fails leaves nothing outstanding, so the next Begin is not refused.
            outstanding.reset();
            throw;
        }
        // The caller gets a non-owning pointer; outstanding and the pool job hold the ownership.
        return result.get();
    }

    std::uint64_t End(bool isWrite, IAsyncResult* asyncResult, const char16_t* function)
    {
        ThrowIfClosed(function);
        if (asyncResult == nullptr)
        {
            throw CArgumentNullException(u"asyncResult", std::nullopt, QV_SITE(function));
        }
        // The result is refused when nothing is outstanding, when it is another result, or when it
        // comes from the other direction.
        if (outstanding == nullptr || asyncResult != outstanding.get() || outstanding->IsWrite() != isWrite)
        {
            throw CArgumentException(u"asyncResult", LoadMessage(IDS_FOREIGN_ASYNC_RESULT),
                                     QV_SITE(function));
        }
        outstanding->WaitFinished();
        // Whatever happens below, the operation is over when End returns.
        std::shared_ptr<CFileStreamAsyncResult> result = std::move(outstanding);
        if (const CException* failure = result->GetException())
        {
            failure->Throw();
        }
        // The number of bytes moved; EndWrite discards it.
        return result->GetResult();
    }

    // The checks of Read and Write, in their order: open, not overlapped, a buffer.
    void CheckSynchronousTransfer(const void* buffer, const char16_t* function) const
    {
        ThrowIfClosed(function);
        if (overlapped)
        {
            throw CInvalidOperationException(LoadMessage(IDS_SYNC_ON_OVERLAPPED), QV_SITE(function));
        }
        if (buffer == nullptr)
        {
            throw CArgumentNullException(u"buffer", std::nullopt, QV_SITE(function));
        }
    }

    void ThrowIfOutstanding(const char16_t* function) const
    {
        if (outstanding != nullptr)
        {
            throw CInvalidOperationException(LoadMessage(IDS_ASYNC_IN_PROGRESS), QV_SITE(function));
        }
    }
};

CFileStream::CFileStream(const char16_t* fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                         QVWin32::SECURITY_ATTRIBUTES* /*securityAttributes*/,
                         std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes)
    : impl_(std::make_unique<impl>())
{
    if (fileName == nullptr)
    {
        throw CArgumentNullException(u"fileName", std::nullopt,
                                     QV_SITE(u"QVCore::IO::CFileStream::CFileStream"));
    }
    if (*fileName == u'\0')
    {
        throw CArgumentException(u"fileName", std::nullopt, QV_SITE(u"QVCore::IO::CFileStream::CFileStream"));
    }
    impl_->name = fileName;
    std::uint32_t error = 0;
    // On failure OpenFile returns a negative descriptor and reports the system error through
    // error.
    impl_->fd = QVWin32::OpenFile(CString::ToMultiByte(impl_->name), desiredAccess, shareMode,
                                  creationDisposition, flagsAndAttributes, error);
    if (impl_->fd < 0)
    {
        throw CWin32Exception(error, CString::Format(LoadMessage(IDS_FILE_STREAM_CREATE), impl_->name),
                              QV_SITE(u"QVCore::IO::CFileStream::CFileStream"));
    }
    if (QVWin32::AccessIncludesRead(desiredAccess))
    {
        impl_->capabilities |= StreamCanRead;
    }
    if (QVWin32::AccessIncludesWrite(desiredAccess))
    {
        impl_->capabilities |= StreamCanWrite;
    }
    // BindHandle runs before the flag is set. If it throws, the constructor fails, and the
    // destroyed impl closes the descriptor.
    if ((flagsAndAttributes & QVWin32::FILE_FLAG_OVERLAPPED) != 0)
    {
        Threading::CThreadPool::BindHandle(impl_->fd);
        impl_->overlapped = true;
    }
}

CFileStream::~CFileStream() = default;

IAsyncResult* CFileStream::BeginRead(void* buffer, std::size_t count, IAsyncCallback* callback, void* state)
{
    return impl_->Begin(false, buffer, count, callback, state, u"QVCore::IO::CFileStream::BeginRead");
}

IAsyncResult* CFileStream::BeginWrite(const void* buffer, std::size_t count, IAsyncCallback* callback,
                                      void* state)
{
    return impl_->Begin(true, buffer, count, callback, state, u"QVCore::IO::CFileStream::BeginWrite");
}

void CFileStream::Close()
{
    // Closing twice raises, unlike the destructor, which ignores a closed stream.
    impl_->ThrowIfClosed(u"QVCore::IO::CFileStream::Close");
    impl_->CloseHandle();
}

std::uint64_t CFileStream::EndRead(IAsyncResult* asyncResult)
{
    return impl_->End(false, asyncResult, u"QVCore::IO::CFileStream::EndRead");
}

void CFileStream::EndWrite(IAsyncResult* asyncResult)
{
    impl_->End(true, asyncResult, u"QVCore::IO::CFileStream::EndWrite");
}

void CFileStream::Flush()
{
    impl_->ThrowIfClosed(u"QVCore::IO::CFileStream::Flush");
    if (const std::uint32_t error = QVWin32::FlushFileBuffers(impl_->fd); error != 0)
    {
        throw CWin32Exception(error, std::nullopt, QV_SITE(u"QVCore::IO::CFileStream::Flush"));
    }
}

void CFileStream::SetLength(std::uint64_t length)
{
    constexpr const char16_t* kFunction = u"QVCore::IO::CFileStream::SetLength";
    impl_->ThrowIfClosed(kFunction);
    // The length is refused above INT64_MAX, for example 2^63, before any system call is made.
    if (length > static_cast<std::uint64_t>(INT64_MAX))
    {
        throw CArgumentOutOfRangeException(u"length", CString::Format(u"%I64u", length), std::nullopt,
                                           QV_SITE(kFunction));
    }
    if (const std::uint32_t error = QVWin32::SetFileLength(impl_->fd, length); error != 0)
    {
        throw CWin32Exception(error, std::nullopt, QV_SITE(kFunction));
    }
}

std::uint32_t CFileStream::GetCapabilities() const
{
    impl_->ThrowIfClosed(u"QVCore::IO::CFileStream::GetCapabilities");
    return impl_->capabilities;
}

std::uint64_t CFileStream::GetLength() const
{
    impl_->ThrowIfClosed(u"QVCore::IO::CFileStream::GetLength");
    QVWin32::FileInformation information;
    if (const std::uint32_t error = QVWin32::GetFileInformationByHandle(impl_->fd, information); error != 0)
    {
        throw CWin32Exception(error, std::nullopt, QV_SITE(u"QVCore::IO::CFileStream::GetLength"));
    }
    // Asked of the file system on each call, so the length includes changes made by other writers.
    return information.identity.size;
}

FileIdentity CFileStream::GetIdentity() const
{
    impl_->ThrowIfClosed(u"QVCore::IO::CFileStream::GetIdentity");
    QVWin32::FileInformation information;
    if (const std::uint32_t error = QVWin32::GetFileInformationByHandle(impl_->fd, information); error != 0)
    {
        throw CWin32Exception(error, impl_->name, QV_SITE(u"QVCore::IO::CFileStream::GetIdentity"));
    }
    return information.identity;
}

std::u16string CFileStream::GetName() const
{
    impl_->ThrowIfClosed(u"QVCore::IO::CFileStream::GetName");
    return impl_->name;
}

std::uint64_t CFileStream::GetPosition() const
{
    impl_->ThrowIfClosed(u"QVCore::IO::CFileStream::GetPosition");
    return impl_->position.load();
}

std::size_t CFileStream::Read(void* buffer, std::size_t count)
{
    impl_->CheckSynchronousTransfer(buffer, u"QVCore::IO::CFileStream::Read");
    // One system call with a 32-bit count, as the stream has always done.
    std::uint32_t n = 0;
    // At most UINT32_MAX bytes in one call: a request for 5 GiB returns no more than that, and
    // callers loop as ReadAllBytes does. A return of 0 means end of file.
    const std::uint32_t error = QVWin32::ReadFile(
        impl_->fd, buffer, static_cast<std::uint32_t>(std::min<std::size_t>(count, UINT32_MAX)), n);
    if (error != 0)
    {
        throw CWin32Exception(error, std::nullopt, QV_SITE(u"QVCore::IO::CFileStream::Read"));
    }
    // Advanced by the bytes actually read, which can be fewer than asked.
    impl_->position.fetch_add(static_cast<std::uint64_t>(n));
    return static_cast<std::size_t>(n);
}

std::uint64_t CFileStream::Seek(std::int64_t offset, std::uint32_t origin)
{
    impl_->ThrowIfClosed(u"QVCore::IO::CFileStream::Seek");
    if (!impl_->overlapped)
    {
        const std::uint32_t method = origin == SeekBegin     ? QVWin32::FILE_BEGIN
                                     : origin == SeekCurrent ? QVWin32::FILE_CURRENT
                                     : origin == SeekEnd     ? QVWin32::FILE_END
                                                             : UINT32_MAX;
        // An origin other than the three known ones is reported as an invalid-parameter system
        // error.
        if (method == UINT32_MAX)
        {
            throw CWin32Exception(kErrorInvalidParameter, std::nullopt,
                                  QV_SITE(u"QVCore::IO::CFileStream::Seek"));
        }
        std::uint64_t target = 0;
        if (const std::uint32_t error = QVWin32::SetFilePointer(impl_->fd, offset, method, target);
            error != 0)
        {
            throw CWin32Exception(error, std::nullopt, QV_SITE(u"QVCore::IO::CFileStream::Seek"));
        }
        // The stored position is taken from the system's own answer, keeping the two in step.
        impl_->position.store(target);
        return target;
    }
    // In overlapped mode Seek only changes the stored position. It is refused while an operation
    // runs, because that operation's completion would add to the position afterwards.
    impl_->ThrowIfOutstanding(u"QVCore::IO::CFileStream::Seek");
    const std::uint64_t length = GetLength();
    const std::uint64_t position = impl_->position.load();
    const std::uint64_t base = origin == SeekBegin ? 0 : origin == SeekEnd ? length : position;
    // 128-bit arithmetic, so no base and offset can overflow. With base 10 and offset -20 the
    // target is -10, which raises. With base UINT64_MAX and offset +1 the target is clamped to
    // UINT64_MAX.
    const __int128 target = static_cast<__int128>(base) + offset;
    if (target < 0)
    {
        throw CArgumentException(u"offset", u"Attempt to seek before the beginning of the stream",
                                 QV_SITE(u"QVCore::IO::CFileStream::Seek"));
    }
    std::uint64_t next =
        target > static_cast<__int128>(UINT64_MAX) ? UINT64_MAX : static_cast<std::uint64_t>(target);
    // A stream that cannot write is not moved past the end. With length 100, SeekEnd +50 gives 100
    // for a read-only stream and 150 for a writable one.
    if (next > length && (impl_->capabilities & StreamCanWrite) == 0)
    {
        next = length;
    }
    impl_->position.store(next);
    return next;
}

void CFileStream::Write(const void* buffer, std::size_t count)
{
    impl_->CheckSynchronousTransfer(buffer, u"QVCore::IO::CFileStream::Write");
    // The whole buffer is written: a partial write would lose the rest without a word.
    std::size_t written = 0;
    const std::uint32_t error = QVWin32::WriteFile(impl_->fd, buffer, count, written);
    // Advanced before the error is checked, so after a failure the position still counts the bytes
    // that did reach the file.
    impl_->position.fetch_add(written);
    if (error != 0)
    {
        throw CWin32Exception(error, std::nullopt, QV_SITE(u"QVCore::IO::CFileStream::Write"));
    }
}

namespace
{
// From this size on a copy goes through a buffer. Without shared blocks (and an archive entry's
// bytes rarely start on a block boundary, so no file system shares them) the kernel's copy costs
// more than a read and a write, and writing from a buffer lets each stretch start on its way to the
// disk at once, so the flush that ends a package has little left to wait for.
constexpr std::uint64_t kLargeCopy = std::uint64_t{8} << 20;
// The buffer size for CopyThroughBuffer, 1 MiB.
constexpr std::size_t kCopyBlock = std::size_t{1} << 20;
} // namespace

std::uint64_t CFileStream::CopyFrom(CFileStream& source, std::uint64_t count)
{
    constexpr const char16_t* kFunction = u"QVCore::IO::CFileStream::CopyFrom";
    // CopyFrom has no caller buffer; this address only lets the shared checks pass their null
    // test.
    static const std::uint8_t kNotNull = 0;
    // Both streams must be open and synchronous. The destination is checked first, so its error is
    // raised when both fail.
    impl_->CheckSynchronousTransfer(&kNotNull, kFunction);
    source.impl_->CheckSynchronousTransfer(&kNotNull, kFunction);
    // Copies of 8 MiB or more go through a buffer with write-back started along the way.
    if (count >= kLargeCopy)
    {
        return CopyThroughBuffer(source, count, true);
    }
    std::uint64_t copied = 0;
    while (copied < count)
    {
        std::uint64_t n = 0;
        // Each call asks for at most 1 GiB (1u << 30). A 3 MiB copy is one request for 3 MiB,
        // repeated while the kernel moves less than asked.
        const std::uint32_t error = QVWin32::CopyFileRange(
            source.impl_->fd, impl_->fd, std::min<std::uint64_t>(count - copied, 1u << 30), n);
        // Whatever the kernel already copied stays counted; the rest goes through a buffer without
        // write-back.
        if (error == kErrorNotSupported)
        {
            // Not every pair of files can be copied in the kernel; the plain loop always works.
            return copied + CopyThroughBuffer(source, count - copied, false);
        }
        if (error != 0)
        {
            throw CWin32Exception(error, std::nullopt, QV_SITE(kFunction));
        }
        // Nothing moved means the source has ended, so fewer than count bytes are returned.
        if (n == 0)
        {
            break;
        }
        // Both stored positions follow the bytes moved, as Read and Write would have moved them.
        source.impl_->position.fetch_add(n);
        impl_->position.fetch_add(n);
        copied += n;
    }
    return copied;
}

std::uint64_t CFileStream::CopyThroughBuffer(CFileStream& source, std::uint64_t count, bool writeBack)
{
    // Sized min(count, 1 MiB), so a short remainder after a kernel-copy fallback does not allocate
    // a full block.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(count, kCopyBlock)));
    std::uint64_t copied = 0;
    // The destination offset from which write-back has not yet been started.
    std::uint64_t unsent = impl_->position.load();
    while (copied < count)
    {
        // Read clamps and may return less than asked; the loop simply continues from there.
        const std::size_t read = source.Read(
            buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(count - copied, buffer.size())));
        if (read == 0)
        {
            break;
        }
        // Writes the whole chunk or throws, so copied never counts bytes that were not written.
        Write(buffer.data(), read);
        copied += read;
        const std::uint64_t position = impl_->position.load();
        // Starting at 0 with 1 MiB chunks, the eighth write brings the position to 8 MiB, which
        // starts write-back of [0, 8 MiB) and moves unsent to 8 MiB. A tail under 8 MiB is left
        // for the final flush.
        if (writeBack && position - unsent >= kLargeCopy)
        {
            QVWin32::StartWriteBack(impl_->fd, unsent, position - unsent);
            unsent = position;
        }
    }
    return copied;
}

namespace
{
// Returns false when wait is false and another open file description holds a conflicting lock.
bool SetRangeLock(int fd, bool exclusive, std::int64_t position, std::int64_t length,
                  const char16_t* function, bool wait = true)
{
    const std::uint32_t flags =
        (exclusive ? QVWin32::LOCKFILE_EXCLUSIVE_LOCK : 0) | (wait ? 0 : QVWin32::LOCKFILE_FAIL_IMMEDIATELY);
    const std::uint32_t error = QVWin32::LockFileEx(fd, flags, static_cast<std::uint64_t>(position),
                                                    static_cast<std::uint64_t>(length));
    // A conflict counts as a plain "no" only for a non-waiting attempt; in every other case an
    // error raises.
    if (error == kErrorLockViolation && !wait)
    {
        return false;
    }
    if (error != 0)
    {
        throw CWin32Exception(error, std::nullopt, QV_SITE(function));
    }
    return true;
}

void CheckLockArguments(bool overlapped, std::int64_t length, const char16_t* function)
{
    if (overlapped)
    {
        throw CInvalidOperationException(LoadMessage(IDS_SYNC_ON_OVERLAPPED), QV_SITE(function));
    }
    // Zero and negative lengths are refused, for example 0 or -5; the value is put into the
    // message.
    if (length < 1)
    {
        throw CArgumentOutOfRangeException(u"length", CString::Format(u"%I64d", length), std::nullopt,
                                           QV_SITE(function));
    }
}
} // namespace

void CFileStream::Lock(std::int64_t position, std::int64_t length)
{
    impl_->ThrowIfClosed(u"QVCore::IO::CFileStream::Lock");
    CheckLockArguments(impl_->overlapped, length, u"QVCore::IO::CFileStream::Lock");
    // A read-only descriptor cannot hold a write lock; a read lock still keeps writers out.
    const bool exclusive = (impl_->capabilities & StreamCanWrite) != 0;
    SetRangeLock(impl_->fd, exclusive, position, length, u"QVCore::IO::CFileStream::Lock");
}

bool CFileStream::TryLock(std::int64_t position, std::int64_t length)
{
    impl_->ThrowIfClosed(u"QVCore::IO::CFileStream::TryLock");
    CheckLockArguments(impl_->overlapped, length, u"QVCore::IO::CFileStream::TryLock");
    const bool exclusive = (impl_->capabilities & StreamCanWrite) != 0;
    // Returns false instead of blocking when a conflicting lock is held elsewhere.
    return SetRangeLock(impl_->fd, exclusive, position, length, u"QVCore::IO::CFileStream::TryLock", false);
}

void CFileStream::Unlock(std::int64_t position, std::int64_t length)
{
    impl_->ThrowIfClosed(u"QVCore::IO::CFileStream::Unlock");
    CheckLockArguments(impl_->overlapped, length, u"QVCore::IO::CFileStream::Unlock");
    // Runs the same checks as Lock, so a zero length or an overlapped stream raises before the
    // system is asked.
    const std::uint32_t error = QVWin32::UnlockFileEx(impl_->fd, static_cast<std::uint64_t>(position),
                                                      static_cast<std::uint64_t>(length));
    if (error != 0)
    {
        throw CWin32Exception(error, std::nullopt, QV_SITE(u"QVCore::IO::CFileStream::Unlock"));
    }
}

} // namespace QVCore::IO
