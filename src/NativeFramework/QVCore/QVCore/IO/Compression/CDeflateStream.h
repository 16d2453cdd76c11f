#pragma once

#include "QVCore/IO/CStream.h"

#include <cstdint>
#include <memory>

namespace QVCore::IO::Compression
{

enum ECompressionMode : std::uint32_t
{
    Compress = 0,
    Decompress = 1,
};

// A one-way deflate stream over an owned underlying stream: in Compress mode what is written is
// compressed into the underlying stream, in Decompress mode reads inflate from it. Raw deflate
// (no header or trailer) unless gzipFormat is set. Compressed output is complete only after Close
// (or destruction): Flush forces nothing out. An input of at most CDeflateMemo::kMaxInput bytes in
// all is held and compressed by Close, which takes the result remembered from an equal input
// instead when there is one (the same bytes). Library failures raise CIOException with the zlib
// status as code.
class CDeflateStream final : public CStream
{
public:
    CDeflateStream(std::unique_ptr<CStream> stream, std::uint32_t mode, bool gzipFormat = false);
    // Closes as Close does; a failure to write the last block is lost here, so writers call Close.
    ~CDeflateStream() override;

    void Close() override;
    void Flush() override;
    std::uint32_t GetCapabilities() const override;
    std::uint64_t GetLength() const override;
    std::u16string GetName() const override { return {}; }
    std::uint64_t GetPosition() const override;
    std::size_t Read(void* buffer, std::size_t count) override;
    std::uint64_t Seek(std::int64_t offset, std::uint32_t origin) override;
    void Write(const void* buffer, std::size_t count) override;

private:
    class impl;
    std::unique_ptr<impl> impl_;
};

} // namespace QVCore::IO::Compression
