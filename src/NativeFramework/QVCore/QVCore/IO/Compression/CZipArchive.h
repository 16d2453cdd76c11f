#pragma once

#include "QVCore/IO/CStream.h"
#include "QVCore/IO/FileIdentity.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QVCore::IO::Compression
{

enum class ZipArchiveMode : std::uint32_t
{
    Read = 0,
    Create = 1,
    Update = 2,
};

// One entry handed out by GetEntry: a stream of its uncompressed bytes and the sizes from the
// central directory.
struct ZipEntryInfo
{
    std::unique_ptr<CStream> stream;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
};

// A file whose bytes become a stored entry when the archive is committed. The caller has read it
// once already (for its CRC-32 and whatever digest it keeps); Commit copies it as it stands (see
// CFileStream::CopyFrom) without checking those again, and refuses a file whose identity has
// changed since.
struct ZipFileSource
{
    std::u16string path;
    FileIdentity identity;
    std::uint32_t crc32 = 0;
};

// Sees each block of an entry's uncompressed bytes as it is added.
using ZipDataObserver = std::function<void(const std::uint8_t* data, std::size_t length)>;

// A zip archive (classic records: no Zip64, data descriptors, encryption or multiple disks;
// methods stored and deflate). Entry names compare without regard to the case of a-z, and entries
// are written in that order. New entries are compressed at once into temporary files that have
// no name on disk, so nothing is left behind by a crash.
//
// Changes reach the file only through Commit(). A created archive is written into its own file
// (empty until then); an updated one is written beside the file, under a lock that tells a killed
// writer's leftovers from a live one's, and put in place only when complete. An archive destroyed
// without Commit leaves the file as it was (a Create-mode file stays empty). Structural faults raise
// CInvalidOperationException "Invalid ZIP archive" from the constructor, faults of one entry "Invalid ZIP
// entry '<name>'". Of two directory records with one name, the first is the entry.
class CZipArchive
{
public:
    CZipArchive(const char16_t* path, ZipArchiveMode mode);
    CZipArchive(const CZipArchive&) = delete;
    CZipArchive& operator=(const CZipArchive&) = delete;
    ~CZipArchive();

    void AddEntry(const char16_t* entryName, const void* data, std::size_t length, bool compress);
    // Reads source from its position to its end now, in blocks, compressing them when asked; each
    // block is handed to observer too, so a digest needs no second pass.
    void AddEntry(const char16_t* entryName, CStream& source, bool compress, const ZipDataObserver& observer);
    // A stored entry whose bytes stay in source.path until Commit (see ZipFileSource). A file that
    // has changed by then fails the Commit with CInvalidOperationException naming the file.
    void AddFileEntry(const char16_t* entryName, ZipFileSource source);
    void DeleteEntry(const char16_t* entryName);
    // Nothing when there is no such entry. The stream reads at the archive file's position: read
    // it to its end before anything else is done with the archive. Read to its end, it checks the
    // entry's size and CRC-32.
    std::optional<ZipEntryInfo> GetEntry(const char16_t* entryName);
    std::vector<std::u16string> GetEntryNames() const;
    // Central directory records that were passed over because an earlier record has the same name
    // (names compare as entry names do), each as it spells its name, in directory order. Other zip
    // tools may read such a record instead of the one kept here. Each is traced as a warning.
    std::vector<std::u16string> GetIgnoredEntryNames() const;
    // The identity of the archive's open file as it is now (whatever has happened to its path):
    // while it stays the same, so do the file's bytes.
    FileIdentity GetFileIdentity() const;

    // Writes the archive (Create and Update) and closes it; a failure leaves the file as it was
    // and the archive open. Afterwards every operation raises "The handle is invalid".
    void Commit();
    void Close() { Commit(); }

private:
    class impl;
    std::unique_ptr<impl> impl_;
};

} // namespace QVCore::IO::Compression
