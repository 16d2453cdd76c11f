#pragma once

#include "QVCore/IO/CStream.h"

namespace QVCore::IO
{

// Lets a stream that owns its underlying stream work on one it must not own or close: every
// operation but Close goes to the target, which must outlive this object.
class CBorrowedStream final : public CStream
{
public:
    explicit CBorrowedStream(CStream& target) : target_(target) {}
    void Close() override {}
    void Flush() override { target_.Flush(); }
    std::uint32_t GetCapabilities() const override { return target_.GetCapabilities(); }
    std::uint64_t GetLength() const override { return target_.GetLength(); }
    std::u16string GetName() const override { return target_.GetName(); }
    std::uint64_t GetPosition() const override { return target_.GetPosition(); }
    std::size_t Read(void* buffer, std::size_t count) override { return target_.Read(buffer, count); }
    std::uint64_t Seek(std::int64_t offset, std::uint32_t origin) override
    {
        return target_.Seek(offset, origin);
    }
    void Write(const void* buffer, std::size_t count) override { target_.Write(buffer, count); }

private:
    CStream& target_;
};

} // namespace QVCore::IO
