/*
 * Tests for CReadAheadStream, which serves a source stream's bytes through Read. The source is
 * given either directly or by an opener that runs on a thread other than the caller's. The tests
 * check that bytes arrive in order whatever the read size, and that bytes before a source failure
 * are delivered before the failure itself. They also check that Close stops further reads, that
 * seeking is not supported, and that opener failures or null sources surface as exceptions.
 */
#include "QVDeployment/Catalog/CReadAheadStream.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/IO/CMemoryStream.h"

#include "support/Raised.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <thread>

using QVDeployment::CReadAheadStream;

namespace
{

// The bytes are copied into a memory stream, which is rewound so reading starts at byte 0.
std::unique_ptr<QVCore::IO::CStream> MemoryOf(const std::vector<std::uint8_t>& bytes)
{
    auto stream = std::make_unique<QVCore::IO::CReadWriteMemoryStream>();
    stream->Write(bytes.data(), bytes.size());
    stream->Seek(0, QVCore::IO::SeekBegin);
    return stream;
}

// A source that yields some bytes and then fails, as a damaged obfuscated table does.
class CFailingStream final : public QVCore::IO::CStream
{
public:
    void Close() override {}
    void Flush() override {}
    std::uint32_t GetCapabilities() const override { return QVCore::IO::StreamCanRead; }
    std::uint64_t GetLength() const override { return 0; }
    std::u16string GetName() const override { return {}; }
    std::uint64_t GetPosition() const override { return served_; }
    std::uint64_t Seek(std::int64_t, std::uint32_t) override { return 0; }
    void Write(const void*, std::size_t) override {}
    std::size_t Read(void* buffer, std::size_t count) override
    {
        // Once 100000 bytes have been served, every further read throws.
        if (served_ >= 100000)
        {
            throw QVCore::CInvalidOperationException(u"damaged", QV_SITE(u"CFailingStream::Read"));
        }
        // Each call yields at most 1000 bytes, and the last one stops exactly at 100000. The
        // wrapper therefore sees many short reads before the failure.
        const std::size_t n = std::min<std::size_t>({count, 1000, 100000 - served_});
        std::memset(buffer, 7, n);
        served_ += n;
        return n;
    }

private:
    std::size_t served_ = 0;
};

TEST(CReadAheadStreamTests, YieldsTheSourceInOrderWhateverTheReadSizes)
{
    std::vector<std::uint8_t> bytes(1 << 20);
    // The uint8_t values wrap from 255 back to 0, so any reordering or skipped block changes the
    // result.
    std::iota(bytes.begin(), bytes.end(), 0);
    // The piece sizes run from 1 byte up to 2 MiB, which is larger than the 1 MiB source and so is
    // only partly filled by each read.
    for (std::size_t piece : {1u, 4096u, 100000u, 1u << 21})
    {
        CReadAheadStream stream(MemoryOf(bytes));
        std::vector<std::uint8_t> read;
        std::vector<std::uint8_t> buffer(piece);
        while (const std::size_t n = stream.Read(buffer.data(), buffer.size()))
        {
            read.insert(read.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        }
        EXPECT_EQ(bytes, read) << piece;
        EXPECT_EQ(bytes.size(), stream.GetPosition());
        // Once the source is used up, later reads keep returning 0.
        EXPECT_EQ(0u, stream.Read(buffer.data(), buffer.size()));
    }
}

TEST(CReadAheadStreamTests, SourceFailureReachesTheReader)
{
    CReadAheadStream stream(std::make_unique<CFailingStream>());
    std::vector<std::uint8_t> buffer(4096);
    std::size_t total = 0;
    auto failure = QVTest::Raised<QVCore::CInvalidOperationException>(
        [&]
        {
            while (std::size_t n = stream.Read(buffer.data(), buffer.size()))
            {
                total += n;
            }
        });
    ASSERT_TRUE(failure);
    EXPECT_EQ(u"damaged", failure->GetMessage());
    EXPECT_EQ(100000u, total); // everything before the failure was delivered
}

TEST(CReadAheadStreamTests, ClosingEarlyStopsTheReadAhead)
{
    std::vector<std::uint8_t> bytes(4 << 20, 1);
    CReadAheadStream stream(MemoryOf(bytes));
    std::uint8_t one = 0;
    ASSERT_EQ(1u, stream.Read(&one, 1));
    // Close is called after one byte, while most of the 4 MiB is still unread.
    stream.Close();
    auto closed = QVTest::Raised<QVCore::CInvalidOperationException>([&] { stream.Read(&one, 1); });
    ASSERT_TRUE(closed);
    // Seeking is not supported, even to the start.
    EXPECT_THROW(stream.Seek(0, QVCore::IO::SeekBegin), QVCore::CNotSupportedException);
}

TEST(CReadAheadStreamTests, OpensTheSourceOnItsOwnThreadAndRaisesOpeningFailuresAtTheFirstRead)
{
    const std::vector<std::uint8_t> bytes(300000, 5);
    std::uint8_t one = 0;

    std::thread::id openedOn;
    CReadAheadStream opened(
        [&]
        {
            openedOn = std::this_thread::get_id();
            return MemoryOf(bytes);
        });
    // The buffer is one byte larger than the data, so the loop only ends on a read that returns 0.
    std::vector<std::uint8_t> buffer(bytes.size() + 1);
    std::size_t total = 0;
    while (const std::size_t n = opened.Read(buffer.data() + total, buffer.size() - total))
    {
        total += n;
    }
    EXPECT_EQ(bytes.size(), total);
    // The opener ran on a thread other than the test's own.
    EXPECT_NE(std::this_thread::get_id(), openedOn);

    CReadAheadStream failing([]() -> std::unique_ptr<QVCore::IO::CStream>
                             { throw QVCore::CInvalidOperationException(u"digest", QV_SITE(u"open")); });
    auto failure = QVTest::Raised<QVCore::CInvalidOperationException>([&] { failing.Read(&one, 1); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(u"digest", failure->GetMessage());
    EXPECT_THROW(failing.Read(&one, 1), QVCore::CInvalidOperationException); // and stays failed

    // An opener that returns a null stream is reported as a null-argument error at the first read.
    CReadAheadStream empty([] { return std::unique_ptr<QVCore::IO::CStream>(); });
    EXPECT_THROW(empty.Read(&one, 1), QVCore::CArgumentNullException);

    // An empty opener is rejected when the stream is constructed.
    EXPECT_THROW(CReadAheadStream(CReadAheadStream::Opener()), QVCore::CArgumentNullException);
}

} // namespace
