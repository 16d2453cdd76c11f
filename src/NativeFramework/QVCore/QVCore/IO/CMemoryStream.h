#pragma once

#include "QVCore/IO/CStream.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace QVCore::IO
{

// Common part of the memory streams: position, capabilities and the guard that refuses use after
// Close ("The handle is invalid").
class CMemoryStream : public CStream
{
public:
    void Close() override;
    void Flush() override;
    std::uint32_t GetCapabilities() const override { return capabilities_; }
    std::u16string GetName() const override { return {}; }
    std::uint64_t GetPosition() const override;
    std::size_t Read(void* buffer, std::size_t count) override;
    std::uint64_t Seek(std::int64_t offset, std::uint32_t origin) override;
    void Write(const void* buffer, std::size_t count) override;
    virtual const std::uint8_t* GetBuffer() const = 0;

protected:
    explicit CMemoryStream(std::uint32_t capabilities) : capabilities_(capabilities) {}
    void ThrowIfClosed() const;
    std::uint64_t position_ = 0;

private:
    std::uint32_t capabilities_;
};

// Reads bytes that the caller owns and keeps alive for the stream's lifetime.
class CReadOnlyRefMemoryStream final : public CMemoryStream
{
public:
    CReadOnlyRefMemoryStream(const void* data, std::uint64_t length)
        : CMemoryStream(StreamCanRead | StreamCanSeek), data_(static_cast<const std::uint8_t*>(data)),
          length_(length)
    {
    }
    std::uint64_t GetLength() const override { return length_; }
    const std::uint8_t* GetBuffer() const override { return data_; }

private:
    const std::uint8_t* data_;
    std::uint64_t length_;
};

// A growable, owned byte array with read, write and seek.
template <class TAllocator = std::allocator<std::uint8_t>>
class TReadWriteMemoryStream final : public CMemoryStream
{
public:
    TReadWriteMemoryStream() : CMemoryStream(StreamCanRead | StreamCanWrite | StreamCanSeek) {}
    // Takes the bytes over, positioned at their start.
    explicit TReadWriteMemoryStream(std::vector<std::uint8_t, TAllocator> bytes)
        : CMemoryStream(StreamCanRead | StreamCanWrite | StreamCanSeek), bytes_(std::move(bytes))
    {
    }

    std::uint64_t GetLength() const override
    {
        ThrowIfClosed();
        return bytes_.size();
    }
    const std::uint8_t* GetBuffer() const override { return bytes_.data(); }
    void Write(const void* buffer, std::size_t count) override
    {
        WriteChecked(buffer);
        if (count == 0)
        {
            return;
        }
        if (position_ + count > bytes_.size())
        {
            bytes_.resize(position_ + std::min<std::uint64_t>(count, UINT64_MAX - position_));
        }
        std::copy_n(static_cast<const std::uint8_t*>(buffer), count, bytes_.data() + position_);
        position_ += count;
    }

    // The contents, for owners that hand the bytes on.
    const std::vector<std::uint8_t, TAllocator>& Bytes() const { return bytes_; }

private:
    void WriteChecked(const void* buffer) const;
    std::vector<std::uint8_t, TAllocator> bytes_;
};

// The null-buffer and closed checks of every read-write stream.
void CheckMemoryWrite(const CMemoryStream& stream, const void* buffer);

template <class TAllocator>
void TReadWriteMemoryStream<TAllocator>::WriteChecked(const void* buffer) const
{
    CheckMemoryWrite(*this, buffer);
}

using CReadWriteMemoryStream = TReadWriteMemoryStream<>;

} // namespace QVCore::IO
