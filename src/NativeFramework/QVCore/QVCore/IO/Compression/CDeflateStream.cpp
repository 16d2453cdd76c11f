/*
 * Wraps an owned stream so that writes are compressed into it or reads decompressed from it with
 * zlib, as raw deflate or with the gzip wrapper. impl holds the z_stream, a 16 KiB working buffer
 * and the underlying stream; an empty buffer marks the stream closed. In compress mode Write goes
 * to Take, which holds input up to CDeflateMemo::kMaxInput bytes so that Close can reuse a
 * remembered result, and streams anything larger through Deflate. In decompress mode Read calls
 * Inflate, which refills the buffer from the underlying stream whenever zlib has used up its
 * input.
 */
#include "QVCore/IO/Compression/CDeflateStream.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CIOException.h"
#include "QVCore/IO/Compression/CDeflateMemo.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

namespace QVCore::IO::Compression
{

namespace
{
constexpr std::size_t kBufferSize = 16384;
// Negative window bits select raw deflate without a header; 31 is the 15-bit window plus 16, which
// asks zlib for the gzip wrapper.
constexpr int kRawWindowBits = -15;
constexpr int kGzipWindowBits = 31;
// The memo is keyed only by format and input, so its results match fresh output only while every
// stream uses these same settings.
constexpr int kLevel = 6;
constexpr int kMemoryLevel = 8;

const char16_t* ModeName(std::uint32_t mode)
{
    return mode == Compress ? u"Compress" : mode == Decompress ? u"Decompress" : u"Unknown";
}

// The zlib message of the last call, or the generic text of its status.
[[noreturn]] void ThrowZlibError(const z_stream& zs, int status, const char16_t* function)
{
    // The zlib status becomes the exception's code, and the text is converted leniently from
    // UTF-8.
    const char* text = zs.msg != nullptr ? zs.msg : zError(status);
    throw CIOException(status, text != nullptr ? std::optional(CString::FromUtf8Lenient(text)) : std::nullopt,
                       QV_SITE(function));
}
} // namespace

class CDeflateStream::impl
{
public:
    // holding_ starts true only in compress mode; decompression never holds input.
    impl(std::unique_ptr<CStream> stream, std::uint32_t mode, bool gzipFormat)
        : mode_(mode), gzipFormat_(gzipFormat), holding_(mode == Compress), buffer_(kBufferSize),
          underlying_(std::move(stream))
    {
        if (underlying_ == nullptr)
        {
            throw CArgumentNullException(
                u"stream", std::nullopt,
                QV_SITE(u"QVCore::IO::Compression::CDeflateStream::impl::Initialize"));
        }
        if (mode != Compress && mode != Decompress)
        {
            throw CArgumentOutOfRangeException(
                u"mode", ModeName(mode), std::nullopt,
                QV_SITE(u"QVCore::IO::Compression::CDeflateStream::impl::Initialize"));
        }
        const std::uint32_t needed = mode == Compress ? StreamCanWrite : StreamCanRead;
        if ((underlying_->GetCapabilities() & needed) == 0)
        {
            throw CArgumentException(u"mode",
                                     mode == Compress ? u"Stream must be writable when mode is 'Compress'"
                                                      : u"Stream must be readable when mode is 'Decompress'",
                                     QV_SITE(u"QVCore::IO::Compression::CDeflateStream::impl::Initialize"));
        }
        const int windowBits = gzipFormat ? kGzipWindowBits : kRawWindowBits;
        const int status = mode == Compress ? deflateInit2(&zs_, kLevel, Z_DEFLATED, windowBits, kMemoryLevel,
                                                           Z_DEFAULT_STRATEGY)
                                            : inflateInit2(&zs_, windowBits);
        if (status != Z_OK)
        {
            ThrowZlibError(zs_, status, u"QVCore::IO::Compression::CDeflateStream::impl::Initialize");
        }
        // EndState runs from both Close and the destructor; this flag, set only once the state
        // exists, makes the second call do nothing.
        stateLive_ = true;
    }

    ~impl() { EndState(); }

    // Only Close empties buffer_, so its nonzero size while open is the open flag.
    bool IsOpen() const { return !buffer_.empty(); }
    std::uint32_t Mode() const { return mode_; }

    void ThrowIfClosed(const char16_t* function) const
    {
        if (!IsOpen())
        {
            throw CInvalidOperationException(LoadMessage(IDS_HANDLE_INVALID), QV_SITE(function));
        }
    }

    void Close()
    {
        // A second Close does nothing, so the destructor after an explicit Close writes no second
        // ending.
        if (!IsOpen())
        {
            return;
        }
        // The state and the buffer go whether or not the last block reaches the underlying stream.
        struct CRelease
        {
            // Its destructor runs even when Finish throws, so a failed Close still ends the zlib
            // state and leaves the stream closed.
            impl& self;
            ~CRelease()
            {
                self.EndState();
                std::vector<std::uint8_t>().swap(self.buffer_);
            }
        } release{*this};
        if (mode_ == Compress)
        {
            Finish();
        }
    }

    // Small inputs are held until Close, where a result remembered from an equal input may stand in
    // for compressing them; a larger one is compressed as it comes.
    void Take(const std::uint8_t* input, std::size_t count)
    {
        // Writes of 40 KiB then 20 KiB stay held (60 KiB); a further 10 KiB would make 70 KiB, so
        // the held bytes are deflated and then the new 10 KiB.
        if (holding_ && held_.size() + count <= CDeflateMemo::kMaxInput)
        {
            held_.insert(held_.end(), input, input + count);
            return;
        }
        if (holding_)
        {
            holding_ = false;
            if (!held_.empty())
            {
                Deflate(held_.data(), held_.size(), Z_NO_FLUSH);
            }
            // Swapping with an empty vector frees the held memory, not only its contents.
            std::vector<std::uint8_t>().swap(held_);
        }
        Deflate(input, count, Z_NO_FLUSH);
    }

    void Finish()
    {
        if (!holding_)
        {
            // A streamed input just sends Z_FINISH to write the final block and, for gzip, the
            // trailer.
            Deflate(nullptr, 0, Z_FINISH);
            return;
        }
        CDeflateMemo& memo = CDeflateMemo::Shared();
        // A hit writes the remembered bytes and never touches zs_, which Close then ends unused.
        if (const auto remembered = memo.Find(gzipFormat_, held_))
        {
            if (!remembered->empty())
            {
                underlying_->Write(remembered->data(), remembered->size());
            }
            return;
        }
        // Engaging captured_ makes DeflateSlice keep a copy of every output chunk; a stream closed
        // with no input is compressed and remembered this way too.
        captured_.emplace();
        Deflate(held_.data(), held_.size(), Z_FINISH);
        // Reached only when Deflate did not throw, so a failed compression is never remembered.
        memo.Remember(gzipFormat_, held_, *captured_);
    }

    void Deflate(const std::uint8_t* input, std::size_t count, int flush)
    {
        // zlib counts in 32 bits; larger buffers go in slices.
        do
        {
            const auto slice = static_cast<uInt>(std::min<std::size_t>(count, UINT_MAX));
            zs_.next_in = const_cast<Bytef*>(input);
            zs_.avail_in = slice;
            // Only the last slice carries flush: UINT_MAX plus 10 bytes go as UINT_MAX without it,
            // then 10 with it. The do-while runs once for count 0, so Z_FINISH is still sent.
            DeflateSlice(count == slice ? flush : Z_NO_FLUSH);
            input += slice;
            count -= slice;
        } while (count > 0);
    }

    std::size_t Inflate(std::uint8_t* output, std::size_t count)
    {
        // After the end of the compressed data every Read returns 0, the stream's end.
        if (count == 0 || ended_)
        {
            return 0;
        }
        zs_.next_out = output;
        // Larger requests are cut to UINT_MAX, so Read may return less than asked.
        zs_.avail_out = static_cast<uInt>(std::min<std::size_t>(count, UINT_MAX));
        const uInt requested = zs_.avail_out;
        while (zs_.avail_out > 0)
        {
            // Unused input stays in zs_ across calls; the buffer is refilled only once zlib has
            // consumed it. If the underlying stream ends before the compressed data does, inflate
            // can make no progress and its negative status raises.
            if (zs_.avail_in == 0)
            {
                zs_.next_in = buffer_.data();
                zs_.avail_in = static_cast<uInt>(underlying_->Read(buffer_.data(), buffer_.size()));
            }
            const int status = inflate(&zs_, Z_NO_FLUSH);
            if (status == Z_STREAM_END)
            {
                ended_ = true;
                break;
            }
            if (status < 0)
            {
                ThrowZlibError(zs_, status, u"QVCore::IO::Compression::CDeflateStream::impl::Inflate");
            }
        }
        // The bytes produced are the part of the request zlib filled.
        return requested - zs_.avail_out;
    }

private:
    void DeflateSlice(int flush)
    {
        for (;;)
        {
            // Each round starts from an empty buffer, whose contents are written out before the
            // next round.
            zs_.next_out = buffer_.data();
            zs_.avail_out = static_cast<uInt>(buffer_.size());
            const int status = deflate(&zs_, flush);
            // "No progress possible" only says that the last round filled the buffer exactly and
            // nothing was left to do; it is no failure.
            if (status < 0 && status != Z_BUF_ERROR)
            {
                ThrowZlibError(zs_, status, u"QVCore::IO::Compression::CDeflateStream::impl::Deflate");
            }
            const std::size_t produced = buffer_.size() - zs_.avail_out;
            if (produced > 0)
            {
                underlying_->Write(buffer_.data(), produced);
                if (captured_.has_value())
                {
                    captured_->insert(captured_->end(), buffer_.begin(),
                                      buffer_.begin() + static_cast<std::ptrdiff_t>(produced));
                }
            }
            // Room left in the buffer means deflate had no more output for this input and flush.
            if (zs_.avail_out != 0)
            {
                return;
            }
        }
    }

    void EndState()
    {
        if (!stateLive_)
        {
            return;
        }
        // Cleared before the end call so that nothing can end the state twice.
        stateLive_ = false;
        if (mode_ == Compress)
        {
            deflateEnd(&zs_);
        }
        else
        {
            inflateEnd(&zs_);
        }
    }

    std::uint32_t mode_;
    bool gzipFormat_;
    // Compress mode, while the input so far is small enough to be remembered.
    bool holding_;
    std::vector<std::uint8_t> held_;
    // The output of a held input, collected by Finish to be remembered.
    std::optional<std::vector<std::uint8_t>> captured_;
    std::vector<std::uint8_t> buffer_;
    std::unique_ptr<CStream> underlying_;
    // Zero initialisation leaves zalloc, zfree and opaque null, which tells zlib to use its
    // default allocator.
    z_stream zs_{};
    bool stateLive_ = false;
    bool ended_ = false;
};

CDeflateStream::CDeflateStream(std::unique_ptr<CStream> stream, std::uint32_t mode, bool gzipFormat)
    : impl_(std::make_unique<impl>(std::move(stream), mode, gzipFormat))
{
}

CDeflateStream::~CDeflateStream()
{
    // Only CException is caught here; Close may throw from the underlying stream's Write or from
    // zlib.
    try
    {
        impl_->Close();
    }
    catch (const CException&)
    {
        // Nothing can report it from here; Close() is the call that reports.
    }
}

void CDeflateStream::Close()
{
    impl_->Close();
}

void CDeflateStream::Flush()
{
    impl_->ThrowIfClosed(u"QVCore::IO::Compression::CDeflateStream::Flush");
}

std::uint32_t CDeflateStream::GetCapabilities() const
{
    // A closed stream reports no capabilities, like the memory streams.
    if (!impl_->IsOpen())
    {
        return 0;
    }
    return impl_->Mode() == Compress ? StreamCanWrite : StreamCanRead;
}

std::uint64_t CDeflateStream::GetLength() const
{
    // Neither direction knows a length or position, and seeking is refused.
    throw CNotSupportedException(std::nullopt,
                                 QV_SITE(u"QVCore::IO::Compression::CDeflateStream::GetLength"));
}

std::uint64_t CDeflateStream::GetPosition() const
{
    throw CNotSupportedException(std::nullopt,
                                 QV_SITE(u"QVCore::IO::Compression::CDeflateStream::GetPosition"));
}

std::uint64_t CDeflateStream::Seek(std::int64_t, std::uint32_t)
{
    throw CNotSupportedException(std::nullopt, QV_SITE(u"QVCore::IO::Compression::CDeflateStream::Seek"));
}

std::size_t CDeflateStream::Read(void* buffer, std::size_t count)
{
    impl_->ThrowIfClosed(u"QVCore::IO::Compression::CDeflateStream::Read");
    // The checks run closed, then direction, then null buffer, so a closed stream reports closed
    // whatever the arguments.
    if (impl_->Mode() == Compress)
    {
        throw CInvalidOperationException(u"Cannot read from the compression stream",
                                         QV_SITE(u"QVCore::IO::Compression::CDeflateStream::Read"));
    }
    if (buffer == nullptr)
    {
        throw CArgumentNullException(u"buffer", std::nullopt,
                                     QV_SITE(u"QVCore::IO::Compression::CDeflateStream::Read"));
    }
    return impl_->Inflate(static_cast<std::uint8_t*>(buffer), count);
}

void CDeflateStream::Write(const void* buffer, std::size_t count)
{
    impl_->ThrowIfClosed(u"QVCore::IO::Compression::CDeflateStream::Write");
    if (impl_->Mode() == Decompress)
    {
        throw CInvalidOperationException(u"Cannot write to the decompression stream",
                                         QV_SITE(u"QVCore::IO::Compression::CDeflateStream::Write"));
    }
    // A zero count returns before the null check, so Write(nullptr, 0) is accepted.
    if (count == 0)
    {
        return;
    }
    if (buffer == nullptr)
    {
        throw CArgumentNullException(u"buffer", std::nullopt,
                                     QV_SITE(u"QVCore::IO::Compression::CDeflateStream::Write"));
    }
    impl_->Take(static_cast<const std::uint8_t*>(buffer), count);
}

} // namespace QVCore::IO::Compression
