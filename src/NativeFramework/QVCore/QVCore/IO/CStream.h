#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace QVCore
{
class IAsyncResult;
class IAsyncCallback;
} // namespace QVCore

namespace QVCore::IO
{

// Capability flags returned by GetCapabilities.
enum EStreamCapabilities : std::uint32_t
{
    StreamCanRead = 1,
    StreamCanWrite = 2,
    StreamCanSeek = 4,
};

// Seek origins (the COM stream values): anything other than Begin or End counts from the current
// position.
enum ESeekOrigin : std::uint32_t
{
    SeekBegin = 0,
    SeekCurrent = 1,
    SeekEnd = 2,
};

// The one byte-stream interface of the system. The virtual operations keep this order in every
// implementation. The asynchronous pair and the timeouts are optional: the defaults raise
// CNotSupportedException and CInvalidOperationException respectively.
class CStream
{
public:
    CStream() = default;
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;
    virtual ~CStream();

    virtual IAsyncResult* BeginRead(void* buffer, std::size_t count, IAsyncCallback* callback, void* state);
    virtual IAsyncResult* BeginWrite(const void* buffer, std::size_t count, IAsyncCallback* callback,
                                     void* state);
    virtual void Close() = 0;
    virtual std::uint64_t EndRead(IAsyncResult* asyncResult);
    virtual void EndWrite(IAsyncResult* asyncResult);
    virtual void Flush() = 0;
    virtual std::uint32_t GetCapabilities() const = 0;
    virtual std::uint64_t GetLength() const = 0;
    virtual std::u16string GetName() const = 0;
    virtual std::uint64_t GetPosition() const = 0;
    virtual std::int32_t GetReadTimeout() const;
    virtual std::int32_t GetWriteTimeout() const;
    // Returns the number of bytes read; 0 only at the end of the stream.
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    virtual std::uint64_t Seek(std::int64_t offset, std::uint32_t origin) = 0;
    virtual void SetReadTimeout(std::int32_t value);
    virtual void SetWriteTimeout(std::int32_t value);
    virtual void Write(const void* buffer, std::size_t count) = 0;

    // Reads until count bytes arrived or the stream ended; returns the total.
    std::size_t GreedyRead(void* buffer, std::size_t count);
};

// Copies the rest of source to destination in 4096-byte steps.
void CopyTo(CStream& source, CStream& destination);

} // namespace QVCore::IO
