#pragma once

#include "QVWin32/FileApi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QVCore::IO
{

// A scratch file beside a target, named "<target>.~<32 hex digits>", written in place of the
// target and renamed over it when complete. From before anyone else can use it until it is renamed
// or removed, it is held under an exclusive open-file-description lock. A process that dies drops
// its locks, so RemoveAbandoned (in any process) tells a file left by a killed writer from one a
// live writer still holds, and removes only the former. On a file system without locks the file is
// written unlocked and never taken for abandoned.
class CLockedTemporaryFile
{
public:
    // The share mode of the writer's own handle of the file: this object holds the file open for
    // reading and writing, for its lock, while the writer writes.
    static constexpr std::uint32_t kWriterShareMode = QVWin32::FILE_SHARE_READ | QVWin32::FILE_SHARE_WRITE;

    // Creates the empty, locked file. A failure raises CWin32Exception naming the file.
    explicit CLockedTemporaryFile(std::u16string target);
    CLockedTemporaryFile(const CLockedTemporaryFile&) = delete;
    CLockedTemporaryFile& operator=(const CLockedTemporaryFile&) = delete;
    // Removes the file unless it was moved over its target.
    ~CLockedTemporaryFile();

    const std::u16string& GetPath() const;

    // Renames the file over the target, still under its lock, and releases it. A failure raises
    // CWin32Exception naming the target and leaves the file in place.
    void MoveOverTarget();

    // Removes the target's scratch files that no live process holds. Never raises: a file that
    // cannot be examined or removed is left alone.
    static void RemoveAbandoned(const std::u16string& target) noexcept;

    // The same for a writer of many targets in one folder, which lists the folder once: the scratch
    // files of every target in the folder, as they are now...
    static std::vector<std::u16string> FindScratchFiles(const std::u16string& folder) noexcept;
    // ...and the removal of the target's abandoned ones among them; the target's are dropped from
    // the list either way.
    static void RemoveAbandoned(const std::u16string& target,
                                std::vector<std::u16string>& scratchFiles) noexcept;

private:
    class impl;
    std::unique_ptr<impl> impl_;
};

} // namespace QVCore::IO
