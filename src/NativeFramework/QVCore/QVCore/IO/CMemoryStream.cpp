/*
 * Implements the part shared by the memory streams: zero capabilities mark a closed stream, and
 * every operation but Close checks that first. Read copies from the derived class's GetBuffer at
 * position_, Seek keeps the position between zero and the length, and the base Write refuses, so
 * only a derived stream that overrides Write and calls CheckMemoryWrite can grow.
 */
#include "QVCore/IO/CMemoryStream.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CMessageCatalogue.h"

#include <cstring>

namespace QVCore::IO
{

void CMemoryStream::ThrowIfClosed() const
{
    // Close sets capabilities to zero, so zero is the closed mark.
    if (capabilities_ == 0)
    {
        throw CInvalidOperationException(LoadMessage(IDS_HANDLE_INVALID),
                                         QV_SITE(u"QVCore::IO::CMemoryStream::ThrowIfClosed"));
    }
}

void CMemoryStream::Close()
{
    // Nothing is released; later calls just fail the closed check, and a second Close is harmless.
    capabilities_ = 0;
}

void CMemoryStream::Flush()
{
    ThrowIfClosed();
}

std::uint64_t CMemoryStream::GetPosition() const
{
    ThrowIfClosed();
    return position_;
}

std::size_t CMemoryStream::Read(void* buffer, std::size_t count)
{
    if (buffer == nullptr)
    {
        throw CArgumentNullException(u"buffer", std::nullopt, QV_SITE(u"QVCore::IO::CMemoryStream::Read"));
    }
    ThrowIfClosed();
    const std::uint64_t length = GetLength();
    const std::uint64_t available = length > position_ ? length - position_ : 0;
    // Length 10, position 7 and count 5 copy 3 bytes; a position at or past the length copies
    // none.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, available));
    if (n == 0)
    {
        return 0;
    }
    std::memcpy(buffer, GetBuffer() + position_, n);
    position_ += n;
    return n;
}

std::uint64_t CMemoryStream::Seek(std::int64_t offset, std::uint32_t origin)
{
    ThrowIfClosed();
    const std::uint64_t length = GetLength();
    const std::uint64_t base = origin == SeekBegin ? 0 : origin == SeekEnd ? length : position_;
    // Computed in wide arithmetic so that no offset can wrap around.
    const __int128 target = static_cast<__int128>(base) + offset;
    // With length 10 and position 4, SeekCurrent with -6 gives -2 and raises, while SeekEnd with 0
    // gives 10, which is allowed.
    if (target < 0)
    {
        throw CArgumentException(u"offset", u"Attempt to seek before the beginning of the stream",
                                 QV_SITE(u"QVCore::IO::CMemoryStream::Seek"));
    }
    if (target > static_cast<__int128>(length))
    {
        throw CArgumentException(u"offset", u"Attempt to seek after the end of the stream",
                                 QV_SITE(u"QVCore::IO::CMemoryStream::Seek"));
    }
    position_ = static_cast<std::uint64_t>(target);
    return position_;
}

void CMemoryStream::Write(const void*, std::size_t)
{
    throw CNotSupportedException(std::nullopt, QV_SITE(u"QVCore::IO::CMemoryStream::Write"));
}

void CheckMemoryWrite(const CMemoryStream& stream, const void* buffer)
{
    if (buffer == nullptr)
    {
        throw CArgumentNullException(u"buffer", std::nullopt,
                                     QV_SITE(u"QVCore::IO::TReadWriteMemoryStream::Write"));
    }
    // A free function sees only GetCapabilities, which reports the same zero after Close.
    if (stream.GetCapabilities() == 0)
    {
        throw CInvalidOperationException(LoadMessage(IDS_HANDLE_INVALID),
                                         QV_SITE(u"QVCore::IO::CMemoryStream::ThrowIfClosed"));
    }
}

} // namespace QVCore::IO
