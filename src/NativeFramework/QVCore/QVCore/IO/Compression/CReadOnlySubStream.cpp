/*
 * Reads a bounded window of a base stream, starting where the base stood at construction, by
 * clamping each read to the bytes left before the window's end. Its position is the base's
 * position minus that start. Flush, Seek and Write all throw, so the window is only read forward
 * from wherever the base currently stands.
 */
#include "QVCore/IO/Compression/CReadOnlySubStream.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"

#include <algorithm>

namespace QVCore::IO::Compression
{

CReadOnlySubStream::CReadOnlySubStream(CStream& base, std::uint64_t length)
    : base_(base), start_(base.GetPosition()), length_(length)
{
}

void CReadOnlySubStream::Flush()
{
    throw CNotSupportedException(std::nullopt,
                                 QV_SITE(u"QVCore::IO::Compression::CReadOnlySubStream::Flush"));
}

std::uint64_t CReadOnlySubStream::GetPosition() const
{
    return base_.GetPosition() - start_;
}

std::size_t CReadOnlySubStream::Read(void* buffer, std::size_t count)
{
    if (buffer == nullptr)
    {
        throw CArgumentNullException(u"buffer", std::nullopt,
                                     QV_SITE(u"QVCore::IO::Compression::CReadOnlySubStream::Read"));
    }
    const std::uint64_t position = base_.GetPosition();
    // A base moved out of the window has nothing of the window left to give.
    if (position < start_ || position - start_ >= length_)
    {
        return 0;
    }
    // Example: start 100, length 50, base at 130 gives 20 remaining, so a request for 64 bytes
    // asks the base for at most 20.
    const std::uint64_t remaining = length_ - (position - start_);
    return base_.Read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(count, remaining)));
}

std::uint64_t CReadOnlySubStream::Seek(std::int64_t, std::uint32_t)
{
    throw CNotSupportedException(std::nullopt, QV_SITE(u"QVCore::IO::Compression::CReadOnlySubStream::Seek"));
}

void CReadOnlySubStream::Write(const void*, std::size_t)
{
    throw CNotSupportedException(std::nullopt,
                                 QV_SITE(u"QVCore::IO::Compression::CReadOnlySubStream::Write"));
}

} // namespace QVCore::IO::Compression
