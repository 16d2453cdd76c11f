/*
 * Checks CDeflateStream, which owns an underlying stream and either compresses what is written to
 * it or decompresses what it reads from it. CSink collects compressed output in a vector the test
 * keeps and can be made to fail; Compressed and Decompressed push data through in given chunk
 * sizes, and Text and Noise make compressible and random input. The tests round-trip sizes around
 * 16384 bytes, compare output with a direct zlib call in raw and gzip form, and check argument
 * checks, zlib error reporting, the one-way capabilities and the closed state.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/IO/CIOException.h"
#include "QVCore/IO/CMemoryStream.h"
#include "QVCore/IO/Compression/CDeflateMemo.h"
#include "QVCore/IO/Compression/CDeflateStream.h"

#include "support/ClosedStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>
#include <vector>

using namespace QVCore;
using namespace QVCore::IO;
using namespace QVCore::IO::Compression;

namespace
{

using Bytes = std::vector<std::uint8_t>;

// A sink that keeps what it is given in a vector the test still sees after the deflate stream,
// which owns its sink, is gone. It can be told to fail.
class CSink final : public CStream
{
public:
    // out_ is a reference, so the vector must outlive the sink and the deflate stream that owns
    // it.
    CSink(Bytes& out, bool fail = false) : out_(out), fail_(fail) {}
    void Close() override {}
    void Flush() override {}
    std::uint32_t GetCapabilities() const override { return StreamCanWrite; }
    std::uint64_t GetLength() const override { return out_.size(); }
    std::u16string GetName() const override { return {}; }
    // Length and position are both the count of bytes written so far; Read and Seek below do
    // nothing.
    std::uint64_t GetPosition() const override { return out_.size(); }
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::uint64_t Seek(std::int64_t, std::uint32_t) override { return 0; }
    void Write(const void* buffer, std::size_t count) override
    {
        if (fail_)
        {
            throw CInvalidOperationException(u"disk full", QV_SITE(u"CSink::Write"));
        }
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        out_.insert(out_.end(), bytes, bytes + count);
    }

private:
    Bytes& out_;
    bool fail_;
};

Bytes Compressed(const Bytes& input, std::size_t chunk)
{
    Bytes out;
    CDeflateStream stream(std::make_unique<CSink>(out), Compress);
    for (std::size_t at = 0; at < input.size(); at += chunk)
    {
        // The last write takes what remains, e.g. 16385 bytes in chunks of 7 is 2340 writes of 7
        // and one of 5.
        stream.Write(input.data() + at, std::min(chunk, input.size() - at));
    }
    // Close is what brings out the compressed bytes, so the result is complete only after it.
    stream.Close();
    return out;
}

Bytes Decompressed(const Bytes& compressed, std::size_t chunk)
{
    CDeflateStream stream(std::make_unique<CReadOnlyRefMemoryStream>(compressed.data(), compressed.size()),
                          Decompress);
    Bytes out;
    Bytes buffer(chunk);
    for (std::size_t n; (n = stream.Read(buffer.data(), buffer.size())) != 0;)
    {
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // Once Read has returned 0, a further call must return 0 again rather than fail.
    EXPECT_EQ(0u, stream.Read(buffer.data(), buffer.size()));
    return out;
}

Bytes Text(std::size_t size)
{
    static const std::string line =
        "<Patch id=\"1234\" region=\"0\"><File name=\"kb.msu\" size=\"4711\"/></Patch>\n";
    Bytes out;
    while (out.size() < size)
    {
        // The index wraps around the line, so any size is a run of copies of it, cut off mid-line.
        out.push_back(static_cast<std::uint8_t>(line[out.size() % line.size()]));
    }
    return out;
}

Bytes Noise(std::size_t size)
{
    // Seeding with the size makes each input reproducible; only the low byte of each draw is kept,
    // giving data that hardly compresses.
    std::mt19937 random(static_cast<unsigned>(size));
    Bytes out(size);
    for (auto& byte : out)
    {
        byte = static_cast<std::uint8_t>(random());
    }
    return out;
}

TEST(CDeflateStream, RoundTripAcrossTheBufferSize)
{
    struct Case
    {
        Bytes input;
        std::size_t writeChunk;
        std::size_t readChunk;
    };
    // Sizes and chunks sit just below, at and just above 16384 and at several multiples of it, so
    // writes and reads cross that size in every way.
    const Case cases[] = {
        {Text(1), 1, 1},
        {Text(16383), 16383, 100},
        {Text(16384), 16384, 16384},
        {Text(16385), 7, 16385},
        {Text(1 << 20), 65536, 4096},
        {Noise(16384), 16384, 999},
        {Noise(3 * 16384 + 1), 3 * 16384 + 1, 1 << 20},
        {Noise(1 << 20), 1 << 20, 16384},
    };
    for (const Case& c : cases)
    {
        const Bytes compressed = Compressed(c.input, c.writeChunk);
        EXPECT_EQ(c.input, Decompressed(compressed, c.readChunk)) << "size " << c.input.size();
    }
}

// zlib itself, in one call, with the stream's settings.
Bytes ZlibCompressed(const Bytes& input, bool gzipFormat)
{
    z_stream zs{};
    // Level 6, window bits 31 for the gzip wrapper or -15 for raw deflate with no header, memory
    // level 8.
    EXPECT_EQ(Z_OK, deflateInit2(&zs, 6, Z_DEFLATED, gzipFormat ? 31 : -15, 8, Z_DEFAULT_STRATEGY));
    // deflateBound plus a margin is room enough for the whole output in the single Z_FINISH call
    // below.
    Bytes out(deflateBound(&zs, static_cast<uLong>(input.size())) + 64);
    zs.next_in = const_cast<Bytef*>(input.data());
    zs.avail_in = static_cast<uInt>(input.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(Z_STREAM_END, deflate(&zs, Z_FINISH));
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Small inputs are held and may be answered from what an equal input gave before; every way of
// writing an input, the first time or again, raw or wrapped, gives zlib's own bytes for it.
TEST(CDeflateStream, GivesZlibsBytesWhetherHeldRememberedOrStreamed)
{
    constexpr std::size_t kLimit = CDeflateMemo::kMaxInput;
    Bytes oneByteOff = Text(5000);
    // Flipping one bit gives an input of equal length that must not be answered with the bytes of
    // the unflipped text.
    oneByteOff[4321] ^= 1;
    struct SCase
    {
        const char* name;
        Bytes input;
        std::size_t writeChunk;
    };
    const SCase cases[] = {
        {"small, one write", Text(5000), 5000},
        {"small, differing in one byte", oneByteOff, 5000},
        {"small, many writes", Text(5000), 7},
        {"at the limit", Noise(kLimit), kLimit / 2},
        {"one byte past the limit", Noise(kLimit + 1), kLimit},
        {"past the limit in one write", Text(3 * kLimit), 3 * kLimit},
        {"past the limit in small writes", Text(3 * kLimit), 1000},
    };
    for (const bool gzipFormat : {false, true})
    {
        for (const SCase& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (gzipFormat ? ", gzip" : ", raw"));
            const Bytes expected = ZlibCompressed(c.input, gzipFormat);
            // The second round may be served from what the first left behind, and must still equal
            // zlib's bytes.
            for (int round = 0; round < 2; ++round)
            {
                Bytes out;
                CDeflateStream stream(std::make_unique<CSink>(out), Compress, gzipFormat);
                for (std::size_t at = 0; at < c.input.size(); at += c.writeChunk)
                {
                    stream.Write(c.input.data() + at, std::min(c.writeChunk, c.input.size() - at));
                }
                stream.Close();
                EXPECT_EQ(expected, out) << "round " << round;
            }
        }
    }
}

TEST(CDeflateStream, EmptyInputGivesTheEndBlockOnly)
{
    const Bytes compressed = Compressed({}, 1);
    // Two bytes of raw deflate: one final block holding just the end-of-block code, with no zlib
    // or gzip header.
    EXPECT_EQ((Bytes{0x03, 0x00}), compressed);
    EXPECT_TRUE(Decompressed(compressed, 10).empty());
}

TEST(CDeflateStream, DamagedInputRaisesTheLibraryStatus)
{
    const Bytes whole = Compressed(Text(100000), 100000);
    // Cutting the stream in half leaves inflate unable to finish, which it reports as Z_BUF_ERROR,
    // -5.
    const Bytes truncated(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    try
    {
        Decompressed(truncated, 4096);
        FAIL() << "truncated input accepted";
    }
    catch (const CIOException& e)
    {
        // The negative zlib status is carried as an unsigned code, and the message joins zlib's
        // text with the status in quotes.
        EXPECT_EQ(static_cast<std::uint32_t>(-5), e.GetCode());
        EXPECT_EQ(u"buffer error: '-5'", e.GetMessage());
        EXPECT_EQ(u"QVCore::IO::Compression::CDeflateStream::impl::Inflate", e.GetFunction());
    }
    // The low bits of 0x07 set the final-block flag and the reserved block type, which zlib
    // rejects with Z_DATA_ERROR, -3.
    const Bytes badBlockType{0x07, 0x00, 0x00};
    try
    {
        Decompressed(badBlockType, 10);
        FAIL() << "invalid block accepted";
    }
    catch (const CIOException& e)
    {
        EXPECT_EQ(static_cast<std::uint32_t>(-3), e.GetCode());
        EXPECT_EQ(u"invalid block type: '-3'", e.GetMessage());
    }
    const Bytes notGzip{'n', 'o', 't', ' ', 'g', 'z', 'i', 'p'};
    // In gzip mode the header is checked on the first read, so plain text fails there and not at
    // construction.
    CDeflateStream gzip(std::make_unique<CReadOnlyRefMemoryStream>(notGzip.data(), notGzip.size()),
                        Decompress, true);
    std::uint8_t byte = 0;
    try
    {
        gzip.Read(&byte, 1);
        FAIL() << "bad gzip header accepted";
    }
    catch (const CIOException& e)
    {
        EXPECT_EQ(u"incorrect header check: '-3'", e.GetMessage());
    }
}

TEST(CDeflateStream, ConstructionChecksItsArguments)
{
    try
    {
        CDeflateStream(nullptr, Compress);
        FAIL();
    }
    catch (const CArgumentNullException& e)
    {
        EXPECT_EQ(u"stream", e.GetParamName());
    }
    try
    {
        // 2 is neither Compress nor Decompress, and the exception shows it as "Unknown".
        CDeflateStream(std::make_unique<CReadWriteMemoryStream>(), 2);
        FAIL();
    }
    catch (const CArgumentOutOfRangeException& e)
    {
        EXPECT_EQ(u"mode", e.GetParamName());
        EXPECT_EQ(u"Unknown", e.GetActualValue().value_or(u""));
    }
    const std::uint8_t data[1] = {0};
    try
    {
        // A compressing stream needs a writable sink and a decompressing one a readable source; a
        // read-only memory stream and the write-only CSink each fail the other mode.
        CDeflateStream(std::make_unique<CReadOnlyRefMemoryStream>(data, 1), Compress);
        FAIL();
    }
    catch (const CArgumentException& e)
    {
        EXPECT_EQ(u"'Stream must be writable when mode is 'Compress'': parameter name: 'mode'",
                  e.GetMessage());
    }
    Bytes sink;
    try
    {
        CDeflateStream(std::make_unique<CSink>(sink), Decompress);
        FAIL();
    }
    catch (const CArgumentException& e)
    {
        EXPECT_EQ(u"'Stream must be readable when mode is 'Decompress'': parameter name: 'mode'",
                  e.GetMessage());
    }
}

TEST(CDeflateStream, OneWayAndNeverSeekable)
{
    Bytes sink;
    CDeflateStream compress(std::make_unique<CSink>(sink), Compress);
    const std::uint8_t data[4] = {1, 2, 3, 4};
    CDeflateStream decompress(std::make_unique<CReadOnlyRefMemoryStream>(data, 4), Decompress);
    // The compressing stream reports 2 and the decompressing one 1, each matching the one
    // direction it can go; no position is kept, so seeking, length and position are unsupported
    // for both.
    EXPECT_EQ(2u, compress.GetCapabilities());
    EXPECT_EQ(1u, decompress.GetCapabilities());
    std::uint8_t byte = 0;
    for (CDeflateStream* stream : {&compress, &decompress})
    {
        EXPECT_THROW(stream->Seek(0, SeekBegin), CNotSupportedException);
        EXPECT_THROW(stream->GetLength(), CNotSupportedException);
        EXPECT_THROW(stream->GetPosition(), CNotSupportedException);
        EXPECT_TRUE(stream->GetName().empty());
        EXPECT_NO_THROW(stream->Flush());
    }
    try
    {
        compress.Read(&byte, 1);
        FAIL();
    }
    catch (const CInvalidOperationException& e)
    {
        EXPECT_EQ(u"Cannot read from the compression stream", e.GetMessage());
    }
    try
    {
        decompress.Write(&byte, 1);
        FAIL();
    }
    catch (const CInvalidOperationException& e)
    {
        EXPECT_EQ(u"Cannot write to the decompression stream", e.GetMessage());
    }
    // Flush forces nothing out: the compressed bytes appear only on Close.
    compress.Write(data, 4);
    compress.Flush();
    EXPECT_TRUE(sink.empty());
    compress.Close();
    EXPECT_FALSE(sink.empty());
}

TEST(CDeflateStream, ClosedStreamRefusesUse)
{
    Bytes sink;
    CDeflateStream stream(std::make_unique<CSink>(sink), Compress);
    stream.Close();
    // A second Close is accepted; afterwards capabilities are 0 and each use raises the
    // invalid-handle error.
    stream.Close();
    EXPECT_EQ(0u, stream.GetCapabilities());
    std::uint8_t byte = 0;
    const std::vector<std::function<void()>> operations{[&] { stream.Read(&byte, 1); },
                                                        [&] { stream.Write(&byte, 1); },
                                                        [&]
                                                        {
                                                            stream.Flush();
                                                        }};
    QVTest::ExpectEachRaisesHandleInvalid(operations);
}

TEST(CDeflateStream, FailedFinalWriteIsReportedByClose)
{
    Bytes sink;
    CDeflateStream stream(std::make_unique<CSink>(sink, true), Compress);
    const Bytes input = Text(1000);
    // The write succeeds because nothing reaches the sink before Close, so the sink's failure
    // shows only there.
    stream.Write(input.data(), input.size());
    EXPECT_THROW(stream.Close(), CInvalidOperationException);
    // Even a failed Close leaves the stream closed.
    EXPECT_EQ(0u, stream.GetCapabilities());
}

} // namespace
