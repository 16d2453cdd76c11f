#pragma once

#include <cstdint>

namespace QVCore::IO
{

// What the file system says about one file's identity and last change. A file whose identity is
// unchanged has the same bytes: writing it moves its modification and status-change times.
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file at path (links followed). A failure raises CWin32Exception with the
// path as message.
FileIdentity GetFileIdentity(const char16_t* path);

} // namespace QVCore::IO
