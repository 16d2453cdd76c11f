#pragma once

#include "QVCore/IO/CStream.h"
#include "QVCore/Security/Cryptography/ICryptoTransform.h"

#include <memory>

namespace QVCore::Security::Cryptography
{

enum ECryptoStreamMode : std::uint32_t
{
    CryptoStreamModeRead = 0,
    CryptoStreamModeWrite = 1,
};

// Runs the bytes of an inner stream through a transform: in read mode while they are read, in
// write mode while they are written (Close then writes the final, padded block). It owns both the
// inner stream and the transform; closing it leaves the inner stream open. Neither length,
// position, seeking nor timeouts are supported (CNotSupportedException).
class CCryptoStream final : public IO::CStream
{
public:
    // Null stream or transform: CArgumentNullException; an inner stream that cannot read (write)
    // in read (write) mode: CArgumentException "stream"; any other mode:
    // CArgumentOutOfRangeException "mode".
    CCryptoStream(std::unique_ptr<IO::CStream> stream, std::unique_ptr<ICryptoTransform> transform,
                  std::uint32_t mode);
    // Closes the stream; a failure to write the final block is lost here, so writers call Close.
    ~CCryptoStream() override;

    void Close() override;
    void Flush() override;
    std::uint32_t GetCapabilities() const override;
    std::uint64_t GetLength() const override;
    std::u16string GetName() const override;
    std::uint64_t GetPosition() const override;
    std::size_t Read(void* buffer, std::size_t count) override;
    std::uint64_t Seek(std::int64_t offset, std::uint32_t origin) override;
    std::int32_t GetReadTimeout() const override;
    std::int32_t GetWriteTimeout() const override;
    void SetReadTimeout(std::int32_t value) override;
    void SetWriteTimeout(std::int32_t value) override;
    void Write(const void* buffer, std::size_t count) override;

private:
    class impl;
    std::unique_ptr<impl> impl_;
};

} // namespace QVCore::Security::Cryptography
