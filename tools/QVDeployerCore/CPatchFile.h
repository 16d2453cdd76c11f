#pragma once

#include "QVCore/IO/CStream.h"

#include <memory>
#include <string>

namespace QVDeployerCore
{

// A patch file opened for judging, read-only. The open never waits: a FIFO would block a plain
// open until some writer appears, so only a name that is a regular file is opened, without
// blocking and without following a link, and its kind is taken again from the open file, which
// no renaming can swap afterwards.
class CPatchFile final : public QVCore::IO::CStream
{
public:
    // A file that cannot be opened raises CWin32Exception with the system's error.
    explicit CPatchFile(const std::u16string& path);
    ~CPatchFile() override;

    // False for a folder, FIFO, socket or device: such a file is refused unread.
    bool IsRegularFile() const;

    void Close() override;
    void Flush() override;
    std::uint32_t GetCapabilities() const override;
    std::uint64_t GetLength() const override;
    std::u16string GetName() const override;
    std::uint64_t GetPosition() const override;
    std::size_t Read(void* buffer, std::size_t count) override;
    std::uint64_t Seek(std::int64_t offset, std::uint32_t origin) override;
    // Raises CNotSupportedException: the file is only read.
    void Write(const void* buffer, std::size_t count) override;

private:
    class impl;
    std::unique_ptr<impl> impl_;
};

} // namespace QVDeployerCore
