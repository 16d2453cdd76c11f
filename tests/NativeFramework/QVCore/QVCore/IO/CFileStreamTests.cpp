/*
 * Exercises CFileStream against real files in a temporary directory, through its synchronous path
 * and its overlapped path, where one Begin call may be pending at a time and the matching End call
 * finishes it, raises its failure and frees the stream for the next. Every stream is opened
 * through Open with FILE_SHARE_READ and no security attributes, and data comes from Pattern so
 * misplaced bytes show. CEndInCallback ends a read inside the completion callback on the pool
 * thread and signals an event the test waits on. Argument checks, error codes, a closed stream,
 * copies between streams, delete-on-close and range locks are covered too.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/CAsyncResult.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CFileStream.h"
#include "QVWin32/CWin32Exception.h"
#include "support/TestPaths.h"

#include "support/ClosedStream.h"
#include "support/SkipOnWindows.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>

using namespace QVCore;
using namespace QVCore::IO;
using namespace QVWin32;

namespace
{

// Goes through the narrow path string, so Wide(path) compares directly with GetName and with the
// paths in exception messages.
std::u16string Wide(const std::filesystem::path& path)
{
    return CString::ToWideChar(path.string());
}

std::unique_ptr<CFileStream> Open(const std::filesystem::path& path, std::uint32_t access,
                                  std::uint32_t disposition, std::uint32_t flags = FILE_ATTRIBUTE_NORMAL)
{
    return std::make_unique<CFileStream>(Wide(path).c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                                         flags);
}

// Byte i is (7i + 3) mod 256, e.g. 3, 10, 17 for i = 0, 1, 2; since 7 is odd the values repeat
// only every 256 bytes, so a copy shifted by a few bytes fails the comparison.
std::vector<std::uint8_t> Pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
    {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return bytes;
}

TEST(CFileStream, RefusesMissingNamesAndReportsOpenFailures)
{
    // Name checks come first: null is a null argument, empty a general argument exception.
    EXPECT_THROW(CFileStream(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0), CArgumentNullException);
    EXPECT_THROW(CFileStream(u"", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0), CArgumentException);

    QVTest::CTempDir dir;
    const auto missing = dir.Path() / "missing.bin";
    try
    {
        Open(missing, GENERIC_READ, OPEN_EXISTING);
        FAIL() << "opened a missing file";
    }
    catch (const CWin32Exception& e)
    {
        // The message quotes the path and appends the code with its system text.
        EXPECT_EQ(2u, e.GetCode());
        EXPECT_EQ(u"Could not create a file stream on '" + Wide(missing) +
                      u"': Error 2: The system cannot find the file specified.",
                  e.GetMessage());
    }
    std::ofstream(dir.Path() / "exists.bin") << "x";
    try
    {
        Open(dir.Path() / "exists.bin", GENERIC_WRITE, CREATE_NEW);
        FAIL() << "CREATE_NEW over an existing file";
    }
    catch (const CWin32Exception& e)
    {
        EXPECT_EQ(80u, e.GetCode());
    }
    try
    {
        Open(dir.Path(), GENERIC_READ, OPEN_EXISTING);
        FAIL() << "opened a directory";
    }
    catch (const CWin32Exception& e)
    {
        EXPECT_EQ(5u, e.GetCode());
    }
}

TEST(CFileStream, CapabilitiesFollowTheAccess)
{
    QVTest::CTempDir dir;
    const auto path = dir.Path() / "caps.bin";
    // The read-write value is the union of the read-only and write-only ones (5 | 6 = 7), and
    // FILE_READ_DATA | FILE_WRITE_DATA counts the same as GENERIC_READ | GENERIC_WRITE.
    EXPECT_EQ(6u, Open(path, GENERIC_WRITE, CREATE_ALWAYS)->GetCapabilities());
    EXPECT_EQ(5u, Open(path, GENERIC_READ, OPEN_EXISTING)->GetCapabilities());
    EXPECT_EQ(7u, Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING)->GetCapabilities());
    EXPECT_EQ(7u, Open(path, FILE_READ_DATA | FILE_WRITE_DATA, OPEN_EXISTING)->GetCapabilities());
}

TEST(CFileStream, SynchronousReadWriteAndSeek)
{
    QVTest::CTempDir dir;
    const auto path = dir.Path() / "data.bin";
    const auto bytes = Pattern(10000);
    auto stream = Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    EXPECT_EQ(Wide(path), stream->GetName());
    stream->Write(bytes.data(), bytes.size());
    // Write advances the position by the full count and grows the length to match.
    EXPECT_EQ(10000u, stream->GetPosition());
    EXPECT_EQ(10000u, stream->GetLength());
    stream->Flush();

    EXPECT_EQ(100u, stream->Seek(100, SeekBegin));
    std::array<std::uint8_t, 50> buffer{};
    EXPECT_EQ(50u, stream->Read(buffer.data(), buffer.size()));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), bytes.begin() + 100));
    EXPECT_EQ(150u, stream->GetPosition());
    // Positions run: seek to 100, read 50 to 150, back 10 to 140, then 10 before the 10000-byte
    // end gives 9990, where GreedyRead gets only the 10 bytes left and a further Read returns 0.
    EXPECT_EQ(140u, stream->Seek(-10, SeekCurrent));
    EXPECT_EQ(9990u, stream->Seek(-10, SeekEnd));
    EXPECT_EQ(10u, stream->GreedyRead(buffer.data(), buffer.size()));
    EXPECT_EQ(0u, stream->Read(buffer.data(), buffer.size()));

    // A file may be positioned beyond its end; writing there extends it.
    EXPECT_EQ(10010u, stream->Seek(10, SeekEnd));
    try
    {
        // A negative absolute position fails with code 131 and an origin other than begin, current
        // or end with 87, both as CWin32Exception.
        stream->Seek(-1, SeekBegin);
        FAIL() << "seek before the start";
    }
    catch (const CWin32Exception& e)
    {
        EXPECT_EQ(131u, e.GetCode());
    }
    try
    {
        stream->Seek(0, 3);
        FAIL() << "unknown origin";
    }
    catch (const CWin32Exception& e)
    {
        EXPECT_EQ(87u, e.GetCode());
    }
    // Null buffers are refused, BeginRead on a stream opened without FILE_FLAG_OVERLAPPED is an
    // invalid operation, and a zero-length Lock is out of range.
    EXPECT_THROW(stream->Read(nullptr, 1), CArgumentNullException);
    EXPECT_THROW(stream->Write(nullptr, 1), CArgumentNullException);
    EXPECT_THROW(stream->BeginRead(buffer.data(), 1, nullptr, nullptr), CInvalidOperationException);
    EXPECT_THROW(stream->EndRead(nullptr), CArgumentNullException);
    EXPECT_THROW(stream->Lock(0, 0), CArgumentOutOfRangeException);
}

// Small copies go to the kernel, large ones through a buffer in stretches; either way the bytes land
// at the target's position, both positions advance, and a source that ends first says how much came.
TEST(CFileStream, CopyFromCopiesFromAndToThePositions)
{
    struct SCase
    {
        const char* name;
        std::size_t sourceSize;
        std::uint64_t asked;
    };
    // kLarge is 8 MiB + 3 MiB + 12345 = 11,546,681 bytes, an uneven size on the buffered path.
    constexpr std::size_t kLarge = (std::size_t{8} << 20) + (std::size_t{3} << 20) + 12345;
    const SCase cases[] = {
        {"small", 100000, 60000},
        {"small, source ends first", 100000, 200000},
        {"large", kLarge + 1000, kLarge},
        {"large, source ends first", kLarge, kLarge + 4096},
    };
    QVTest::CTempDir dir;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto bytes = Pattern(c.sourceSize);
        const std::vector<std::uint8_t> head = {1, 2, 3, 4, 5};
        auto source = Open(dir.Path() / "source.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
        source->Write(bytes.data(), bytes.size());
        // Both streams start mid-file: the source 7 bytes in, the target after a 5-byte head that
        // must survive the copy.
        source->Seek(7, SeekBegin);
        auto target = Open(dir.Path() / "target.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
        target->Write(head.data(), head.size());

        // CopyFrom returns min(asked, bytes left); the small short case asks 200000 of 100000 - 7
        // = 99993 left, so the source ends at 100000 and the target at 5 + 99993 = 99998.
        const std::uint64_t expected = std::min<std::uint64_t>(c.asked, c.sourceSize - 7);
        EXPECT_EQ(expected, target->CopyFrom(*source, c.asked));
        EXPECT_EQ(7 + expected, source->GetPosition());
        EXPECT_EQ(head.size() + expected, target->GetPosition());
        ASSERT_EQ(head.size() + expected, target->GetLength());
        std::vector<std::uint8_t> written(static_cast<std::size_t>(target->GetLength()));
        target->Seek(0, SeekBegin);
        ASSERT_EQ(written.size(), target->GreedyRead(written.data(), written.size()));
        EXPECT_TRUE(std::equal(head.begin(), head.end(), written.begin()));
        EXPECT_TRUE(std::equal(written.begin() + static_cast<std::ptrdiff_t>(head.size()), written.end(),
                               bytes.begin() + 7));
    }
}

TEST(CFileStream, ClosedStreamRefusesEveryOperation)
{
    QVTest::CTempDir dir;
    auto stream = Open(dir.Path() / "closed.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    // Every listed operation, a second Close included, must raise the invalid-handle error after
    // Close.
    stream->Close();
    std::uint8_t byte = 0;
    const std::vector<std::function<void()>> operations{
        [&] { stream->Close(); },
        [&] { stream->Flush(); },
        [&] { stream->GetCapabilities(); },
        [&] { stream->GetLength(); },
        [&] { stream->GetName(); },
        [&] { stream->GetPosition(); },
        [&] { stream->Read(&byte, 1); },
        [&] { stream->Write(&byte, 1); },
        [&] { stream->Seek(0, SeekBegin); },
        [&] { stream->BeginRead(&byte, 1, nullptr, nullptr); },
        [&] { stream->Lock(0, 1); },
    };
    QVTest::ExpectEachRaisesHandleInvalid(operations);
}

TEST(CFileStream, DeleteOnCloseLeavesNothingBehind)
{
    // On POSIX the name is gone right after open, yet writes and reads keep working on the open
    // descriptor.
    QV_SKIP_ON_WINDOWS("on Windows a delete-on-close file keeps its name until it is closed");
    QVTest::CTempDir dir;
    const auto path = dir.Path() / "scratch.tmp";
    auto stream = Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
    EXPECT_FALSE(std::filesystem::exists(path));
    const auto bytes = Pattern(5000);
    stream->Write(bytes.data(), bytes.size());
    stream->Seek(0, SeekBegin);
    std::vector<std::uint8_t> back(5000);
    EXPECT_EQ(5000u, stream->GreedyRead(back.data(), back.size()));
    EXPECT_EQ(bytes, back);
}

TEST(CFileStream, OverlappedWriteThenReadWithWaitHandle)
{
    QVTest::CTempDir dir;
    const auto path = dir.Path() / "async.bin";
    const auto bytes = Pattern(200000);
    auto stream = Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, FILE_FLAG_OVERLAPPED);
    std::uint8_t byte = 0;
    // Synchronous Read, Write and Lock are refused on a stream opened overlapped.
    EXPECT_THROW(stream->Read(&byte, 1), CInvalidOperationException);
    EXPECT_THROW(stream->Write(&byte, 1), CInvalidOperationException);
    EXPECT_THROW(stream->Lock(0, 1), CInvalidOperationException);

    int state = 7;
    IAsyncResult* write = stream->BeginWrite(bytes.data(), bytes.size(), nullptr, &state);
    EXPECT_EQ(&state, write->GetAsyncState());
    try
    {
        stream->BeginRead(&byte, 1, nullptr, nullptr);
        FAIL() << "second operation started";
    }
    catch (const CInvalidOperationException& e)
    {
        EXPECT_EQ(u"Asynchronous operation is in progress", e.GetMessage());
    }
    // While the write is pending, a second Begin call and Seek are refused, and EndRead rejects a
    // result made by BeginWrite.
    EXPECT_THROW(stream->Seek(0, SeekBegin), CInvalidOperationException);
    try
    {
        stream->EndRead(write);
        FAIL() << "EndRead took a write";
    }
    catch (const CArgumentException& e)
    {
        EXPECT_EQ(u"'IAsyncResult object did not come from the corresponding async method on this type': "
                  u"parameter name: 'asyncResult'",
                  e.GetMessage());
    }
    // EndWrite after the wait moves the position to the end of the 200000 written bytes.
    write->GetWaitHandle().Wait();
    EXPECT_TRUE(write->IsCompleted());
    stream->EndWrite(write);
    EXPECT_EQ(200000u, stream->GetPosition());
    EXPECT_EQ(200000u, stream->GetLength());

    EXPECT_EQ(1000u, stream->Seek(1000, SeekBegin));
    std::vector<std::uint8_t> back(150000);
    IAsyncResult* read = stream->BeginRead(back.data(), back.size(), nullptr, nullptr);
    // From 1000 the 150000-byte read ends at 151000, leaving 200000 - 151000 = 49000 for the next
    // read.
    EXPECT_EQ(150000u, stream->EndRead(read));
    EXPECT_TRUE(std::equal(back.begin(), back.end(), bytes.begin() + 1000));
    EXPECT_EQ(151000u, stream->GetPosition());

    // At the end of the file an overlapped read delivers what is left, then nothing.
    EXPECT_EQ(49000u, stream->EndRead(stream->BeginRead(back.data(), back.size(), nullptr, nullptr)));
    EXPECT_EQ(0u, stream->EndRead(stream->BeginRead(back.data(), back.size(), nullptr, nullptr)));
}

TEST(CFileStream, OverlappedSeekClampsOnlyReadOnlyStreams)
{
    QVTest::CTempDir dir;
    const auto path = dir.Path() / "seek.bin";
    std::ofstream(path) << "0123456789";
    auto writable = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_OVERLAPPED);
    // A writable overlapped stream may move past the end: 5 past the 10-byte end gives 15, then
    // back 2 gives 13.
    EXPECT_EQ(15u, writable->Seek(5, SeekEnd));
    EXPECT_EQ(13u, writable->Seek(-2, SeekCurrent));
    // Closed first: the test's streams share nothing, and Windows enforces that.
    writable.reset();
    auto readOnly = Open(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OVERLAPPED);
    // A read-only overlapped stream clamps the same seek to the length, 10, and a target of 10 -
    // 11 = -1 is refused as an argument exception on offset, not a system error code.
    EXPECT_EQ(10u, readOnly->Seek(5, SeekEnd));
    try
    {
        readOnly->Seek(-11, SeekEnd);
        FAIL() << "seek before the start";
    }
    catch (const CArgumentException& e)
    {
        EXPECT_EQ(u"offset", e.GetParamName());
    }
}

class CEndInCallback final : public IAsyncCallback
{
public:
    explicit CEndInCallback(CFileStream& stream) : stream_(stream) {}
    // Runs on the pool thread: ends the read there, keeps the byte count and sets the event the
    // test waits on.
    void OnCompleted(IAsyncResult& result) override
    {
        bytes = stream_.EndRead(&result);
        done.Set();
    }
    // Written on the pool thread and read by the test only after done is set.
    std::uint64_t bytes = 0;
    Threading::CManualResetEvent done;

private:
    CFileStream& stream_;
};

TEST(CFileStream, CallbackMayEndTheOperationOnThePoolThread)
{
    QVTest::CTempDir dir;
    const auto path = dir.Path() / "callback.bin";
    std::ofstream(path) << "hello, pool";
    auto stream = Open(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OVERLAPPED);
    CEndInCallback callback(*stream);
    std::array<char, 32> buffer{};
    // The result may be gone as soon as BeginRead returns: the callback ends the operation.
    EXPECT_NE(nullptr, stream->BeginRead(buffer.data(), buffer.size(), &callback, nullptr));
    callback.done.Wait();
    EXPECT_EQ(11u, callback.bytes);
    // The buffer starts zeroed, so the string stops after the 11 bytes read.
    EXPECT_EQ("hello, pool", std::string(buffer.data()));
    // The operation is over: a new one may start.
    stream->Seek(0, SeekBegin);
    EXPECT_EQ(11u, stream->EndRead(stream->BeginRead(buffer.data(), buffer.size(), nullptr, nullptr)));
}

TEST(CFileStream, FailedCompletionIsRaisedByTheEndCall)
{
    QVTest::CTempDir dir;
    const auto path = dir.Path() / "readonly.bin";
    std::ofstream(path) << "abc";
    // A descriptor opened for reading cannot be written: the failure surfaces on the pool thread.
    auto stream = Open(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OVERLAPPED);
    const char data[] = "xyz";
    // BeginWrite does not raise; the failure is recorded on completion and comes out of EndWrite,
    // tagged with the completion callback's function name.
    IAsyncResult* write = stream->BeginWrite(data, 3, nullptr, nullptr);
    try
    {
        stream->EndWrite(write);
        FAIL() << "the failed write was reported as success";
    }
    catch (const CWin32Exception& e)
    {
        // Windows refuses the write as access denied, POSIX as a bad descriptor (invalid handle).
#ifdef _WIN32
        EXPECT_EQ(5u, e.GetCode());
#else
        EXPECT_EQ(6u, e.GetCode());
#endif
        EXPECT_EQ(u"QVCore::IO::CFileStream::CompleteIOCallback", e.GetFunction());
    }
    // The failure ended the operation; the stream is idle again.
    char buffer[4] = {};
    // Reading 3 bytes returns all of "abc", so the failed write left the position at 0.
    EXPECT_EQ(3u, stream->EndRead(stream->BeginRead(buffer, 3, nullptr, nullptr)));
}

TEST(CFileStream, DestroyingWithAnOutstandingOperationWaitsForIt)
{
    QVTest::CTempDir dir;
    // Each of 20 rounds starts a 1 MiB write and destroys the stream at once; the size check holds
    // only if destruction let the write finish.
    const auto bytes = Pattern(1 << 20);
    for (int round = 0; round < 20; ++round)
    {
        auto stream = Open(dir.Path() / "pending.bin", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS,
                           FILE_FLAG_OVERLAPPED);
        stream->BeginWrite(bytes.data(), bytes.size(), nullptr, nullptr);
        stream.reset();
        EXPECT_EQ(bytes.size(), std::filesystem::file_size(dir.Path() / "pending.bin"));
    }
}

TEST(CFileStream, LockHoldsTheRangeAgainstOtherDescriptors)
{
    QV_SKIP_ON_WINDOWS("the lock is probed through a second descriptor with F_OFD_GETLK");
#ifndef _WIN32
    QVTest::CTempDir dir;
    const auto path = dir.Path() / "lock.bin";
    auto stream = Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    // A separate open file description lets the probe see the stream's lock as a conflict.
    const int other = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    auto conflicts = [&](off_t start, off_t length)
    {
        struct flock probe
        {
        };
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = start;
        probe.l_len = length;
        // fcntl leaves l_type as F_UNLCK when nothing conflicts, otherwise fills in the
        // conflicting lock.
        EXPECT_EQ(0, ::fcntl(other, F_OFD_GETLK, &probe));
        return probe.l_type != F_UNLCK;
    };
    stream->Lock(100, 50);
    // Lock(100, 50) covers bytes 100 to 149: 120 conflicts, 0..99 and 150..159 do not, and Unlock
    // releases the same range.
    EXPECT_TRUE(conflicts(120, 1));
    EXPECT_FALSE(conflicts(0, 100));
    EXPECT_FALSE(conflicts(150, 10));
    stream->Unlock(100, 50);
    EXPECT_FALSE(conflicts(120, 1));
    ::close(other);
    try
    {
        // A negative length is refused with param name length and the value -5 carried as text.
        stream->Unlock(0, -5);
        FAIL() << "negative length accepted";
    }
    catch (const CArgumentOutOfRangeException& e)
    {
        EXPECT_EQ(u"length", e.GetParamName());
        EXPECT_EQ(u"-5", e.GetActualValue().value_or(u""));
    }
#endif
}

} // namespace
