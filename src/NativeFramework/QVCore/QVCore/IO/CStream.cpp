/*
 * Gives CStream's optional operations their refusing defaults and builds two helpers on Read
 * alone: GreedyRead, which repeats Read until enough bytes came, and CopyTo, which pumps one
 * stream into another.
 */
#include "QVCore/IO/CStream.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"

namespace QVCore::IO
{

CStream::~CStream() = default;

IAsyncResult* CStream::BeginRead(void*, std::size_t, IAsyncCallback*, void*)
{
    throw CNotSupportedException(std::nullopt, QV_SITE(u"QVCore::IO::CStream::BeginRead"));
}

IAsyncResult* CStream::BeginWrite(const void*, std::size_t, IAsyncCallback*, void*)
{
    throw CNotSupportedException(std::nullopt, QV_SITE(u"QVCore::IO::CStream::BeginWrite"));
}

std::uint64_t CStream::EndRead(IAsyncResult*)
{
    throw CNotSupportedException(std::nullopt, QV_SITE(u"QVCore::IO::CStream::EndRead"));
}

void CStream::EndWrite(IAsyncResult*)
{
    throw CNotSupportedException(std::nullopt, QV_SITE(u"QVCore::IO::CStream::EndWrite"));
}

std::int32_t CStream::GetReadTimeout() const
{
    // Unlike the asynchronous pair, an unset timeout is an invalid operation rather than an
    // unsupported one.
    throw CInvalidOperationException(std::nullopt, QV_SITE(u"QVCore::IO::CStream::GetReadTimeout"));
}

std::int32_t CStream::GetWriteTimeout() const
{
    throw CInvalidOperationException(std::nullopt, QV_SITE(u"QVCore::IO::CStream::GetWriteTimeout"));
}

void CStream::SetReadTimeout(std::int32_t)
{
    throw CInvalidOperationException(std::nullopt, QV_SITE(u"QVCore::IO::CStream::SetReadTimeout"));
}

void CStream::SetWriteTimeout(std::int32_t)
{
    throw CInvalidOperationException(std::nullopt, QV_SITE(u"QVCore::IO::CStream::SetWriteTimeout"));
}

std::size_t CStream::GreedyRead(void* buffer, std::size_t count)
{
    if (buffer == nullptr)
    {
        throw CArgumentNullException(u"buffer", std::nullopt, QV_SITE(u"QVCore::IO::CStream::GreedyRead"));
    }
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::size_t total = 0;
    while (total < count)
    {
        // Read may return fewer bytes than asked: count 10 with reads of 4 and 6 gives 10, while 4
        // then 0 gives 4.
        std::size_t read = Read(bytes + total, count - total);
        if (read == 0)
        {
            break;
        }
        total += read;
    }
    return total;
}

void CopyTo(CStream& source, CStream& destination)
{
    std::uint8_t buffer[4096];
    // Copying starts at the source's current position and stops at its first zero read; an
    // exception leaves the chunks already written in destination.
    for (std::size_t read; (read = source.Read(buffer, sizeof buffer)) != 0;)
    {
        destination.Write(buffer, read);
    }
}

} // namespace QVCore::IO
