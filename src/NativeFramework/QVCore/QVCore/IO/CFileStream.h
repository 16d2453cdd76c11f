#pragma once

#include "QVCore/IO/CStream.h"
#include "QVCore/IO/FileIdentity.h"
#include "QVWin32/FileApi.h"

#include <cstdint>
#include <memory>
#include <string>

namespace QVCore::IO
{

// A stream over a file. The open arguments keep the meaning of the Windows file-open call
// (QVWin32/FileApi.h). A file opened with FILE_FLAG_OVERLAPPED is read and written only through
// BeginRead/BeginWrite, which complete on the process-wide thread pool; at most one such operation
// is outstanding, and the stream keeps the position itself. Close and destruction wait for an
// outstanding operation; the stream must not be destroyed from inside its own completion callback.
class CFileStream final : public CStream
{
public:
    CFileStream(const char16_t* fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                QVWin32::SECURITY_ATTRIBUTES* securityAttributes, std::uint32_t creationDisposition,
                std::uint32_t flagsAndAttributes);
    ~CFileStream() override;

    IAsyncResult* BeginRead(void* buffer, std::size_t count, IAsyncCallback* callback, void* state) override;
    IAsyncResult* BeginWrite(const void* buffer, std::size_t count, IAsyncCallback* callback,
                             void* state) override;
    void Close() override;
    std::uint64_t EndRead(IAsyncResult* asyncResult) override;
    void EndWrite(IAsyncResult* asyncResult) override;
    void Flush() override;
    std::uint32_t GetCapabilities() const override;
    std::uint64_t GetLength() const override;
    std::u16string GetName() const override;
    std::uint64_t GetPosition() const override;
    std::size_t Read(void* buffer, std::size_t count) override;
    std::uint64_t Seek(std::int64_t offset, std::uint32_t origin) override;
    void Write(const void* buffer, std::size_t count) override;

    // Copies up to count bytes from source's position to this stream's position; both positions
    // advance. Returns the bytes copied, fewer than count only when source ends first. Both
    // streams must be synchronous. Small copies are left to the kernel where it can copy between
    // the two files; large ones go through a buffer, and their written bytes are started on their
    // way to the disk as the copy goes, so a flush afterwards is shorter.
    std::uint64_t CopyFrom(CFileStream& source, std::uint64_t count);

    // Cuts or extends the file to length bytes (zeros), as SetEndOfFile does; the position stays.
    void SetLength(std::uint64_t length);

    // The open file's identity, whatever has happened to its path since it was opened.
    FileIdentity GetIdentity() const;

    // Exclusive byte-range lock of length bytes from position; Unlock releases the same range.
    // Blocks while another open file description holds a conflicting lock.
    void Lock(std::int64_t position, std::int64_t length);
    void Unlock(std::int64_t position, std::int64_t length);
    // Lock without waiting: false when another open file description holds a conflicting lock.
    bool TryLock(std::int64_t position, std::int64_t length);

private:
    std::uint64_t CopyThroughBuffer(CFileStream& source, std::uint64_t count, bool writeBack);

    class impl;
    std::unique_ptr<impl> impl_;
};

} // namespace QVCore::IO
