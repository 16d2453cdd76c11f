#pragma once

#include "QVCore/IO/CStream.h"

namespace QVCore::IO::Compression
{

// A read-only window of another stream, from the base's position at construction for length
// bytes. It reads at the base's own position and does not own the base, which must outlive it
// and must not be moved by anyone else while the window is read.
class CReadOnlySubStream final : public CStream
{
public:
    CReadOnlySubStream(CStream& base, std::uint64_t length);

    void Close() override {}
    void Flush() override;
    std::uint32_t GetCapabilities() const override { return StreamCanRead; }
    std::uint64_t GetLength() const override { return length_; }
    std::u16string GetName() const override { return {}; }
    std::uint64_t GetPosition() const override;
    std::size_t Read(void* buffer, std::size_t count) override;
    std::uint64_t Seek(std::int64_t offset, std::uint32_t origin) override;
    void Write(const void* buffer, std::size_t count) override;

private:
    CStream& base_;
    std::uint64_t start_;
    std::uint64_t length_;
};

} // namespace QVCore::IO::Compression
