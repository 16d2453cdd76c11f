#pragma once

#include "QVCore/IO/Compression/CZipArchive.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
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
    // A file that cannot be opened raises what opening it raises; one that changes while it is
    // read raises CInvalidOperationException naming it.
    FileDigest Get(const std::u16string& path);

private:
    std::mutex mutex_;
    std::map<std::u16string, FileDigest> digests_;
};

} // namespace QVDeployment
