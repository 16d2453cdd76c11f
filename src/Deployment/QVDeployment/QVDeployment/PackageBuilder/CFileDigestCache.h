#pragma once

#include "QVCore/IO/Compression/CZipArchive.h"

#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace QVDeployment
{

// What a package needs to know of a vendor file before it copies it in: its identity, CRC-32 and
// SHA-256.
struct FileDigest
{
    QVCore::IO::Compression::ZipFileSource source;
    std::vector<std::uint8_t> sha256;
};

// Reads each file once for its CRC-32 and SHA-256 together, and remembers them for as long as the
// file keeps its identity (device, inode, size, modification and status-change times), so that
// later packages of the same builder copy an unchanged file without reading it again.
class CFileDigestCache
{
public:
    CFileDigestCache() = default;
    CFileDigestCache(const CFileDigestCache&) = delete;
    CFileDigestCache& operator=(const CFileDigestCache&) = delete;
    // Waits for a prefetch still running.
    ~CFileDigestCache();

    // A file that cannot be opened raises what opening it raises; one that changes while it is
    // read raises CInvalidOperationException naming it. A file a prefetch is reading is waited
    // for, not read twice; a prefetch's failure is not raised here: the file is read again.
    FileDigest Get(const std::u16string& path);

    // Starts reading, on a thread of its own, the files of paths that are not known yet, so that
    // their one pass overlaps with the caller's other work; returns once it has started (and an
    // earlier prefetch still running has ended). Failures are kept for nobody: Get reports them.
    void Prefetch(const std::vector<std::u16string>& paths);
    // Waits until no prefetch runs (its thread joined), so that none outlives the build that asked.
    void EndPrefetch() noexcept;

private:
    using SPendingRead = std::pair<std::u16string, std::promise<FileDigest>>;
    // The prefetch thread's work: each file read, its digest kept and handed to whoever waits.
    void ReadAll(std::vector<SPendingRead>& reads);

    std::mutex mutex_;
    std::map<std::u16string, FileDigest> digests_;
    // Files a prefetch has still to read, or is reading.
    std::map<std::u16string, std::shared_future<FileDigest>> pending_;
    // Last: destroyed first, so that the prefetch ends while what it fills still exists.
    std::future<void> prefetch_;
};

} // namespace QVDeployment
