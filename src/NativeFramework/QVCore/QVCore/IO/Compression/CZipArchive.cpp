#include "QVCore/IO/Compression/CZipArchive.h"

#include "Include/LittleEndianReader.h"
#include "QVCore/CArgumentException.h"
#include "QVCore/CDateTime.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CGuid.h"
#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"
#include "QVCore/Diagnostics/CTraceSource.h"
#include "QVCore/IO/CBorrowedStream.h"
#include "QVCore/IO/CFileStream.h"
#include "QVCore/IO/CLockedTemporaryFile.h"
#include "QVCore/IO/CPath.h"
#include "QVCore/IO/Compression/CDeflateStream.h"
#include "QVCore/IO/Compression/CReadOnlySubStream.h"
#include "QVCore/IO/Compression/CSpooledStream.h"
#include "QVCore/IO/Compression/Crc32.h"
#include "QVCore/IO/Compression/ZipRecords.h"
#include "QVCore/OrdinalIgnoreCase.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/PathText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

namespace QVCore::IO::Compression
{

using namespace QVWin32;

namespace
{
constexpr std::uint16_t kVersion = 10;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint32_t kMaxEntries = 0xFFFF;
// 0xFFFFFFFF marks a Zip64 value; anything from there on does not fit the classic records.
constexpr std::uint64_t kMaxClassicValue = 0xFFFFFFFEu;
constexpr std::size_t kScanWindow = 4096;
constexpr std::size_t kCopyBlock = 1 << 20;
// What the pending entries of one archive may hold in memory together before further entries go to
// temporary files: a package's many small parts then never touch the disk before it is written.
constexpr std::uint64_t kHeldInMemory = 8u << 20;
// Records and held entry data are written out in blocks of this size, not one system call each.
constexpr std::size_t kOutputBlock = 256u << 10;

[[noreturn]] void ThrowInvalidArchive(const char16_t* function)
{
    throw CInvalidOperationException(u"Invalid ZIP archive", QV_SITE(function));
}

[[noreturn]] void ThrowInvalidEntry(const std::u16string& name, const char16_t* function)
{
    throw CInvalidOperationException(CString::Format(u"Invalid ZIP entry '%s'", name), QV_SITE(function));
}

void ToDosDateTime(const QVCore::CDateTime& now, std::uint16_t& time, std::uint16_t& date)
{
    time = static_cast<std::uint16_t>((now.Hour() << 11) | (now.Minute() << 5) | (now.Second() / 2));
    date = static_cast<std::uint16_t>(((now.Year() - 1980) << 9) | (now.Month() << 5) | now.Day());
}

// The archive file being written: small records gather in a block that goes out in one write;
// file data is copied by the kernel after what was gathered.
class CArchiveOutput
{
public:
    explicit CArchiveOutput(CFileStream& file) : file_(file) { pending_.reserve(kOutputBlock); }

    std::uint64_t GetPosition() const { return file_.GetPosition() + pending_.size(); }

    void Write(const std::uint8_t* bytes, std::size_t count)
    {
        if (pending_.size() + count > kOutputBlock)
        {
            Flush();
        }
        if (count >= kOutputBlock)
        {
            file_.Write(bytes, count);
            return;
        }
        pending_.insert(pending_.end(), bytes, bytes + count);
    }

    // Copies exactly count bytes; false when the source ends first.
    bool Copy(CFileStream& source, std::uint64_t count)
    {
        Flush();
        return file_.CopyFrom(source, count) == count;
    }

    void Flush()
    {
        if (!pending_.empty())
        {
            file_.Write(pending_.data(), pending_.size());
            pending_.clear();
        }
    }

private:
    CFileStream& file_;
    std::vector<std::uint8_t> pending_;
};

// Hands out an entry's bytes and, at their end, holds them against the central directory's size
// and CRC-32, so that a damaged entry is never taken for a whole one.
class CCheckedEntryStream final : public CStream
{
public:
    CCheckedEntryStream(std::unique_ptr<CStream> inner, std::u16string name, std::uint32_t crc,
                        std::uint32_t size)
        : inner_(std::move(inner)), name_(std::move(name)), expectedCrc_(crc), expectedSize_(size)
    {
    }
    void Close() override { inner_->Close(); }
    void Flush() override { inner_->Flush(); }
    std::uint32_t GetCapabilities() const override { return inner_->GetCapabilities() & StreamCanRead; }
    std::uint64_t GetLength() const override { return expectedSize_; }
    std::u16string GetName() const override { return inner_->GetName(); }
    std::uint64_t GetPosition() const override { return total_; }
    std::uint64_t Seek(std::int64_t, std::uint32_t) override
    {
        throw CNotSupportedException(std::nullopt,
                                     QV_SITE(u"QVCore::IO::Compression::CZipArchive::EntryStream::Seek"));
    }
    void Write(const void*, std::size_t) override
    {
        throw CNotSupportedException(std::nullopt,
                                     QV_SITE(u"QVCore::IO::Compression::CZipArchive::EntryStream::Write"));
    }
    std::size_t Read(void* buffer, std::size_t count) override
    {
        const std::size_t read = inner_->Read(buffer, count);
        crc_ = Crc32(crc_, buffer, read);
        total_ += read;
        if (total_ > expectedSize_ ||
            (read == 0 && count > 0 && (total_ != expectedSize_ || crc_ != expectedCrc_)))
        {
            ThrowInvalidEntry(name_, u"QVCore::IO::Compression::CZipArchive::EntryStream::Read");
        }
        return read;
    }

private:
    std::unique_ptr<CStream> inner_;
    std::u16string name_;
    std::uint32_t expectedCrc_;
    std::uint32_t expectedSize_;
    std::uint32_t crc_ = 0;
    std::uint64_t total_ = 0;
};

struct CEntry
{
    CCentralDirectoryFileHeader header;
    // Name, extra field and comment as stored.
    std::vector<std::uint8_t> variable;
    // The entry's raw (compressed when the method is not 0) data once it no longer lives in the
    // archive file.
    std::unique_ptr<CSpooledStream> data;
    // Set for an entry whose bytes stay in a file until Commit; sourceStream reads them before.
    std::unique_ptr<ZipFileSource> source;
    std::unique_ptr<CFileStream> sourceStream;
    // Where the next record of the archive file starts: the entry's data must end before it.
    std::uint64_t limit = UINT64_MAX;
};

// The bytes one record of the archive file takes up at least: an entry's local header with its
// name and data (its extra field is not known before the local header is read), the central
// directory, the end record with its comment.
struct SSpan
{
    std::uint64_t start;
    std::uint64_t end;
    CEntry* entry; // nullptr for the directory, the end record and records dropped as duplicates
};

// Refuses records that share bytes: two readers would find different entries in them, and many
// entries over one piece of data inflate far beyond the archive's size. Gives each entry the
// start of the record after it as its limit.
void CheckDisjoint(std::vector<SSpan>& spans, const char16_t* function)
{
    std::sort(spans.begin(), spans.end(),
              [](const SSpan& a, const SSpan& b)
              { return a.start != b.start ? a.start < b.start : a.end < b.end; });
    for (std::size_t i = 1; i < spans.size(); ++i)
    {
        if (spans[i].start < spans[i - 1].end)
        {
            ThrowInvalidArchive(function);
        }
        if (spans[i - 1].entry != nullptr)
        {
            spans[i - 1].entry->limit = spans[i].start;
        }
    }
}
} // namespace

class CZipArchive::impl
{
public:
    impl(const char16_t* path, ZipArchiveMode mode) : path_(path != nullptr ? path : u""), mode_(mode)
    {
        switch (mode)
        {
        case ZipArchiveMode::Read:
            file_ = std::make_unique<CFileStream>(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
            break;
        case ZipArchiveMode::Create:
            // A new archive may be a held scratch file (packages are written so): its holder keeps
            // it open beside this stream.
            file_ = std::make_unique<CFileStream>(path, GENERIC_READ | GENERIC_WRITE,
                                                  CLockedTemporaryFile::kWriterShareMode, nullptr,
                                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
            break;
        case ZipArchiveMode::Update:
            file_ = std::make_unique<CFileStream>(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
            break;
        default:
            throw CArgumentOutOfRangeException(
                u"mode", CString::Format(u"%u", static_cast<std::uint32_t>(mode)), std::nullopt,
                QV_SITE(u"QVCore::IO::Compression::CZipArchive::CZipArchive"));
        }
        if (mode != ZipArchiveMode::Read)
        {
            tempFolder_ = CPath::GetTempPathW();
        }
        if (mode != ZipArchiveMode::Create)
        {
            LoadDirectory();
        }
    }

    void ThrowIfClosed(const char16_t* function) const
    {
        if (file_ == nullptr)
        {
            throw CInvalidOperationException(LoadMessage(IDS_HANDLE_INVALID), QV_SITE(function));
        }
    }

    void CheckName(const char16_t* entryName, const char16_t* function) const
    {
        if (entryName == nullptr)
        {
            throw CArgumentNullException(u"entryName", std::nullopt, QV_SITE(function));
        }
        if (*entryName == u'\0')
        {
            throw CArgumentException(u"entryName", std::nullopt, QV_SITE(function));
        }
        ThrowIfClosed(function);
    }

    void CheckWritable(const char16_t* function) const
    {
        if (mode_ == ZipArchiveMode::Read)
        {
            throw CInvalidOperationException(u"Cannot modify read-only archive", QV_SITE(function));
        }
    }

    void AddEntry(const char16_t* entryName, const void* data, std::size_t length, bool compress)
    {
        constexpr const char16_t* kFunction = u"QVCore::IO::Compression::CZipArchive::AddEntry";
        auto [name, entry] = NewEntry(entryName, compress, kFunction);
        if (data == nullptr && length != 0)
        {
            throw CArgumentNullException(u"data", std::nullopt, QV_SITE(kFunction));
        }
        if (length > kMaxClassicValue)
        {
            ThrowInvalidEntry(name, kFunction);
        }
        entry.data = NewTemporaryFile();
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        if (compress)
        {
            CDeflateStream deflate(std::make_unique<CBorrowedStream>(*entry.data), Compress);
            if (length != 0)
            {
                deflate.Write(bytes, length);
            }
            deflate.Close();
        }
        else if (length != 0)
        {
            entry.data->Write(bytes, length);
        }
        FinishEntry(std::move(name), std::move(entry), Crc32(0, bytes, length), length, kFunction);
    }

    void AddEntry(const char16_t* entryName, CStream& source, bool compress, const ZipDataObserver& observer)
    {
        constexpr const char16_t* kFunction = u"QVCore::IO::Compression::CZipArchive::AddEntry";
        auto [name, entry] = NewEntry(entryName, compress, kFunction);
        entry.data = NewTemporaryFile();
        std::optional<CDeflateStream> deflate;
        if (compress)
        {
            deflate.emplace(std::make_unique<CBorrowedStream>(*entry.data), Compress);
        }
        CStream& sink = compress ? static_cast<CStream&>(*deflate) : *entry.data;
        std::vector<std::uint8_t> block(kCopyBlock);
        std::uint32_t crc = 0;
        std::uint64_t length = 0;
        for (std::size_t read; (read = source.Read(block.data(), block.size())) != 0;)
        {
            length += read;
            if (length > kMaxClassicValue)
            {
                ThrowInvalidEntry(name, kFunction);
            }
            crc = Crc32(crc, block.data(), read);
            if (observer)
            {
                observer(block.data(), read);
            }
            sink.Write(block.data(), read);
        }
        if (deflate.has_value())
        {
            deflate->Close();
        }
        FinishEntry(std::move(name), std::move(entry), crc, length, kFunction);
    }

    void AddFileEntry(const char16_t* entryName, ZipFileSource source)
    {
        constexpr const char16_t* kFunction = u"QVCore::IO::Compression::CZipArchive::AddFileEntry";
        auto [name, entry] = NewEntry(entryName, false, kFunction);
        if (source.identity.size > kMaxClassicValue)
        {
            ThrowInvalidEntry(name, kFunction);
        }
        entry.header.crc32 = source.crc32;
        entry.header.compressedSize = static_cast<std::uint32_t>(source.identity.size);
        entry.header.uncompressedSize = entry.header.compressedSize;
        entry.source = std::make_unique<ZipFileSource>(std::move(source));
        entries_.emplace(std::move(name), std::move(entry));
    }

    void DeleteEntry(const char16_t* entryName)
    {
        constexpr const char16_t* kFunction = u"QVCore::IO::Compression::CZipArchive::DeleteEntry";
        CheckName(entryName, kFunction);
        CheckWritable(kFunction);
        auto found = entries_.find(std::u16string_view(entryName));
        if (found == entries_.end())
        {
            throw CArgumentException(u"entryName",
                                     CString::Format(u"Cannot delete non-existent entry '%s'", entryName),
                                     QV_SITE(kFunction));
        }
        entries_.erase(found);
    }

    std::optional<ZipEntryInfo> GetEntry(const char16_t* entryName)
    {
        constexpr const char16_t* kFunction = u"QVCore::IO::Compression::CZipArchive::GetEntry";
        CheckName(entryName, kFunction);
        auto found = entries_.find(std::u16string_view(entryName));
        if (found == entries_.end())
        {
            return std::nullopt;
        }
        const std::u16string& name = found->first;
        CEntry& entry = found->second;
        const CCentralDirectoryFileHeader& header = entry.header;
        if (header.method != kMethodStored && header.method != kMethodDeflated)
        {
            ThrowInvalidEntry(name, kFunction);
        }
        std::unique_ptr<CStream> raw;
        if (entry.source != nullptr)
        {
            entry.sourceStream = OpenSource(*entry.source, kFunction);
            raw = std::make_unique<CReadOnlySubStream>(*entry.sourceStream, entry.source->identity.size);
        }
        else if (entry.data != nullptr)
        {
            entry.data->Seek(0, SeekBegin);
            raw = std::make_unique<CReadOnlySubStream>(*entry.data, entry.data->GetLength());
        }
        else
        {
            SeekToEntryData(name, entry, kFunction);
            raw = std::make_unique<CReadOnlySubStream>(*file_, header.compressedSize);
        }
        if (header.method == kMethodDeflated)
        {
            raw = std::make_unique<CDeflateStream>(std::move(raw), Decompress);
        }
        ZipEntryInfo info;
        info.stream = std::make_unique<CCheckedEntryStream>(std::move(raw), name, header.crc32,
                                                            header.uncompressedSize);
        info.compressedSize = header.compressedSize;
        info.uncompressedSize = header.uncompressedSize;
        return info;
    }

    FileIdentity GetFileIdentity() const
    {
        ThrowIfClosed(u"QVCore::IO::Compression::CZipArchive::GetFileIdentity");
        return file_->GetIdentity();
    }

    std::vector<std::u16string> GetEntryNames() const
    {
        ThrowIfClosed(u"QVCore::IO::Compression::CZipArchive::GetEntryNames");
        std::vector<std::u16string> names;
        names.reserve(entries_.size());
        for (const auto& [name, entry] : entries_)
        {
            names.push_back(name);
        }
        return names;
    }

    std::vector<std::u16string> GetIgnoredEntryNames() const
    {
        ThrowIfClosed(u"QVCore::IO::Compression::CZipArchive::GetIgnoredEntryNames");
        return ignored_;
    }

    void Commit()
    {
        constexpr const char16_t* kFunction = u"QVCore::IO::Compression::CZipArchive::Commit";
        ThrowIfClosed(kFunction);
        if (mode_ != ZipArchiveMode::Read)
        {
            WriteBesideAndReplace();
        }
        entries_.clear();
        file_.reset();
    }

private:
    // The checks every way of adding an entry shares, and the header of the new entry but for its
    // CRC-32 and sizes.
    std::pair<std::u16string, CEntry> NewEntry(const char16_t* entryName, bool compress,
                                               const char16_t* function)
    {
        CheckName(entryName, function);
        CheckWritable(function);
        std::u16string name(entryName);
        if (entries_.contains(name))
        {
            throw CArgumentException(u"entryName", CString::Format(u"Entry '%s' already exists", name),
                                     QV_SITE(function));
        }
        if (entries_.size() >= kMaxEntries)
        {
            ThrowInvalidArchive(function);
        }
        const std::string utf8Name = CString::ToMultiByte(name);
        if (utf8Name.size() > 0xFFFF)
        {
            ThrowInvalidEntry(name, function);
        }
        CEntry entry;
        CCentralDirectoryFileHeader& header = entry.header;
        header.versionMadeBy = kVersion;
        header.versionNeeded = kVersion;
        header.method = compress ? kMethodDeflated : kMethodStored;
        ToDosDateTime(QVCore::CDateTime::UtcNow(), header.modifiedTime, header.modifiedDate);
        header.nameLength = static_cast<std::uint16_t>(utf8Name.size());
        entry.variable.assign(utf8Name.begin(), utf8Name.end());
        return {std::move(name), std::move(entry)};
    }

    void FinishEntry(std::u16string name, CEntry entry, std::uint32_t crc, std::uint64_t length,
                     const char16_t* function)
    {
        const std::uint64_t compressedSize = entry.data->GetLength();
        if (compressedSize > kMaxClassicValue)
        {
            ThrowInvalidEntry(name, function);
        }
        entry.header.crc32 = crc;
        entry.header.compressedSize = static_cast<std::uint32_t>(compressedSize);
        entry.header.uncompressedSize = static_cast<std::uint32_t>(length);
        entries_.emplace(std::move(name), std::move(entry));
    }

    // Opens a file entry's source, refusing a file that is no longer the one that was added.
    static std::unique_ptr<CFileStream> OpenSource(const ZipFileSource& source, const char16_t* function)
    {
        auto input = std::make_unique<CFileStream>(source.path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
        CheckSourceUnchanged(*input, source, function);
        return input;
    }

    static void CheckSourceUnchanged(const CFileStream& input, const ZipFileSource& source,
                                     const char16_t* function)
    {
        if (input.GetIdentity() != source.identity)
        {
            throw CInvalidOperationException(
                CString::Format(u"The file '%s' has changed since it was added to the archive", source.path),
                QV_SITE(function));
        }
    }

    // An entry's data store: memory while the archive's budget lasts, a temporary file beyond.
    std::unique_ptr<CSpooledStream> NewTemporaryFile() const
    {
        return std::make_unique<CSpooledStream>(
            heldBudget_,
            [folder = tempFolder_]
            {
                std::u16string path = folder + CGuid::NewGuid().ToString(u"N");
                // A new name only: a file that someone else placed there is never written into.
                return std::make_unique<CFileStream>(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                     CREATE_NEW,
                                                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
            });
    }

    // Finds the end record by scanning back from where a record without comment would start.
    // The end record's comment reaches the last byte of the file, so the scan goes back no
    // further than the longest comment allows. A comment may hold what looks like an end record
    // that also reaches the last byte: a record whose central directory ends right before it is
    // preferred to one whose directory does not.
    std::uint64_t FindEndRecord()
    {
        constexpr const char16_t* kFunction = u"QVCore::IO::Compression::CZipArchive::CZipArchive";
        constexpr std::uint64_t kRecordSize = CEndOfCentralDirectoryRecord::kSize;
        const std::uint64_t length = file_->GetLength();
        if (length < kRecordSize)
        {
            ThrowInvalidArchive(kFunction);
        }
        enum class EFit
        {
            None,
            EndsTheFile,
            FollowsItsDirectory,
        };
        const auto fit = [&](std::uint64_t position)
        {
            std::uint8_t fixed[kRecordSize];
            CEndOfCentralDirectoryRecord record;
            if (!ReadAt(position, fixed, sizeof fixed) || !record.Parse(fixed) ||
                position + kRecordSize + record.commentLength != length)
            {
                return EFit::None;
            }
            return std::uint64_t{record.centralDirectoryOffset} + record.centralDirectorySize == position
                       ? EFit::FollowsItsDirectory
                       : EFit::EndsTheFile;
        };
        const std::uint64_t lowest =
            length - kRecordSize - std::min<std::uint64_t>(length - kRecordSize, 0xFFFF);
        std::optional<std::uint64_t> endsTheFile;
        std::uint8_t window[kScanWindow];
        std::uint32_t word = 0;
        std::uint64_t end = length - kRecordSize + 4;
        while (end > lowest)
        {
            const std::size_t size =
                static_cast<std::size_t>(std::min<std::uint64_t>(end - lowest, sizeof window));
            file_->Seek(static_cast<std::int64_t>(end - size), SeekBegin);
            if (file_->GreedyRead(window, size) != size)
            {
                ThrowInvalidArchive(kFunction);
            }
            for (std::size_t i = size; i-- > 0;)
            {
                word = (word << 8) | window[i];
                if (word != CEndOfCentralDirectoryRecord::kSignature)
                {
                    continue;
                }
                const std::uint64_t position = end - size + i;
                const EFit found = fit(position);
                if (found == EFit::FollowsItsDirectory)
                {
                    return position;
                }
                if (found == EFit::EndsTheFile && !endsTheFile)
                {
                    endsTheFile = position;
                }
            }
            end -= size;
        }
        if (!endsTheFile)
        {
            ThrowInvalidArchive(kFunction);
        }
        return *endsTheFile;
    }

    bool ReadAt(std::uint64_t position, std::uint8_t* bytes, std::size_t count)
    {
        file_->Seek(static_cast<std::int64_t>(position), SeekBegin);
        return file_->GreedyRead(bytes, count) == count;
    }

    // Fills bytes from the archive's position; false when the file ends first.
    bool ReadAll(std::vector<std::uint8_t>& bytes)
    {
        return bytes.empty() || file_->GreedyRead(bytes.data(), bytes.size()) == bytes.size();
    }

    void LoadDirectory()
    {
        constexpr const char16_t* kFunction = u"QVCore::IO::Compression::CZipArchive::CZipArchive";
        const std::uint64_t endPosition = FindEndRecord();
        std::uint8_t fixed[CCentralDirectoryFileHeader::kSize];
        if (!ReadAt(endPosition, fixed, CEndOfCentralDirectoryRecord::kSize) ||
            !end_.Parse(std::span(fixed).first(CEndOfCentralDirectoryRecord::kSize)))
        {
            ThrowInvalidArchive(kFunction);
        }
        comment_.resize(end_.commentLength);
        if (!ReadAll(comment_) || end_.diskNumber != 0 || end_.centralDirectoryDisk != 0)
        {
            ThrowInvalidArchive(kFunction);
        }
        // A Zip64 archive announces itself by a locator before the end record.
        if (endPosition >= kZip64LocatorSize && ReadAt(endPosition - kZip64LocatorSize, fixed, 4) &&
            QVPackager::CLittleEndianReader(std::span(fixed).first(4)).U32(0) == kZip64LocatorSignature)
        {
            ThrowInvalidArchive(kFunction);
        }
        std::vector<SSpan> spans;
        spans.reserve(std::size_t{end_.totalEntries} + 2);
        file_->Seek(end_.centralDirectoryOffset, SeekBegin);
        for (std::uint32_t i = 0; i < end_.totalEntries; ++i)
        {
            CEntry entry;
            if (file_->GreedyRead(fixed, sizeof fixed) != sizeof fixed || !entry.header.Parse(fixed))
            {
                ThrowInvalidArchive(kFunction);
            }
            const CCentralDirectoryFileHeader& header = entry.header;
            entry.variable.resize(header.VariableLength());
            if (!ReadAll(entry.variable))
            {
                ThrowInvalidArchive(kFunction);
            }
            if ((header.flags & kUnsupportedFlags) != 0 || header.compressedSize > kMaxClassicValue ||
                header.uncompressedSize > kMaxClassicValue || header.localHeaderOffset > kMaxClassicValue)
            {
                ThrowInvalidArchive(kFunction);
            }
            std::u16string name;
            try
            {
                // A record without name, extra field or comment has no bytes to point at; its name
                // is the empty one, as when only the name is missing.
                if (header.nameLength != 0)
                {
                    name = CString::ToWideChar(reinterpret_cast<const char*>(entry.variable.data()),
                                               header.nameLength);
                }
            }
            catch (const CWin32Exception&)
            {
                ThrowInvalidArchive(kFunction);
            }
            const std::uint64_t start = header.localHeaderOffset;
            const std::uint64_t end =
                start + CLocalFileHeader::kSize + header.nameLength + header.compressedSize;
            // The first record of a name wins. Other tools may take the later one, so whoever
            // reads the archive is told which records nobody here looks at.
            const auto [kept, inserted] = entries_.try_emplace(name, std::move(entry));
            if (!inserted)
            {
                QV_TRACE(Diagnostics::CTraceSource::Deploy, Diagnostics::TraceEventType::Warning, kFunction,
                         u"Ignoring the entry '%s' of '%s': the entry '%s' before it has the same name.",
                         name, path_, kept->first);
                ignored_.push_back(std::move(name));
            }
            spans.push_back({start, end, inserted ? &kept->second : nullptr});
        }
        spans.push_back({end_.centralDirectoryOffset, file_->GetPosition(), nullptr});
        spans.push_back({endPosition, file_->GetLength(), nullptr});
        CheckDisjoint(spans, kFunction);
    }

    // Reads and checks the entry's local header and leaves the archive positioned at its data.
    // The local header names the entry as its central record does, so that no reader finds
    // another entry here.
    void SeekToEntryData(const std::u16string& name, const CEntry& entry, const char16_t* function)
    {
        const CCentralDirectoryFileHeader& central = entry.header;
        std::uint8_t fixed[CLocalFileHeader::kSize];
        CLocalFileHeader local;
        if (!ReadAt(central.localHeaderOffset, fixed, sizeof fixed))
        {
            ThrowInvalidEntry(name, function);
        }
        if (!local.Parse(fixed) || (local.flags & kUnsupportedFlags) != 0 || local.method != central.method ||
            local.compressedSize != central.compressedSize ||
            local.uncompressedSize != central.uncompressedSize || local.nameLength != central.nameLength ||
            (local.method == kMethodStored && local.compressedSize != local.uncompressedSize))
        {
            ThrowInvalidEntry(name, function);
        }
        std::vector<std::uint8_t> localName(local.nameLength);
        if (!ReadAll(localName) || !std::equal(localName.begin(), localName.end(), entry.variable.begin()))
        {
            ThrowInvalidEntry(name, function);
        }
        const std::uint64_t dataStart = std::uint64_t{central.localHeaderOffset} + CLocalFileHeader::kSize +
                                        local.nameLength + local.extraLength;
        if (dataStart + local.compressedSize > std::min(file_->GetLength(), entry.limit))
        {
            ThrowInvalidEntry(name, function);
        }
        file_->Seek(static_cast<std::int64_t>(dataStart), SeekBegin);
    }

    // A created archive is written into its own file, which held nothing before; a failure empties
    // it again. An updated archive is written into a new file beside it and renamed over it: until
    // that moment the old file stays whole.
    void WriteBesideAndReplace()
    {
        constexpr const char16_t* kFunction = u"QVCore::IO::Compression::CZipArchive::Commit";
        try
        {
            if (mode_ == ZipArchiveMode::Create)
            {
                WriteInPlace(kFunction);
                return;
            }
            // Scratch files of a writer that was killed are cleared by the next one.
            CLockedTemporaryFile::RemoveAbandoned(path_);
            CLockedTemporaryFile beside(path_);
            auto out = std::make_unique<CFileStream>(beside.GetPath().c_str(), GENERIC_READ | GENERIC_WRITE,
                                                     CLockedTemporaryFile::kWriterShareMode, nullptr,
                                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
            WriteArchive(*out, kFunction);
            out->Flush();
            out.reset();
            std::error_code ignored;
            std::filesystem::permissions(
                QVWin32::PathFromText(beside.GetPath()),
                std::filesystem::status(QVWin32::PathFromText(path_), ignored).permissions(), ignored);
            beside.MoveOverTarget();
        }
        catch (const CWin32Exception& e)
        {
            // A failed write (a full disk, a size limit) says nothing of where it was writing.
            if (e.GetRawMessage().empty())
            {
                throw CWin32Exception(e.GetCode(), path_, QV_SITE(kFunction));
            }
            throw;
        }
    }

    void WriteInPlace(const char16_t* function)
    {
        try
        {
            file_->Seek(0, SeekBegin);
            WriteArchive(*file_, function);
            file_->Flush();
        }
        catch (...)
        {
            try
            {
                file_->SetLength(0);
            }
            catch (const CException&)
            {
                // The write's own failure is the one to report.
            }
            throw;
        }
    }

    void WriteArchive(CFileStream& file, const char16_t* function)
    {
        CArchiveOutput out(file);
        std::vector<std::uint8_t> record;
        CEndOfCentralDirectoryRecord end = end_;
        // The entries keep their old offsets until the new file is in place: a failed write
        // leaves the archive as readable as it was.
        std::vector<std::uint32_t> offsets;
        offsets.reserve(entries_.size());
        for (auto& [name, entry] : entries_)
        {
            const std::uint64_t offset = out.GetPosition();
            if (offset > kMaxClassicValue)
            {
                ThrowInvalidArchive(function);
            }
            offsets.push_back(static_cast<std::uint32_t>(offset));
            const CLocalFileHeader local = CLocalFileHeader::From(entry.header);
            record.resize(CLocalFileHeader::kSize + local.nameLength + local.extraLength);
            local.Serialize(std::span(record).first<CLocalFileHeader::kSize>());
            std::copy_n(entry.variable.begin(), record.size() - CLocalFileHeader::kSize,
                        record.begin() + CLocalFileHeader::kSize);
            out.Write(record.data(), record.size());
            if (entry.source != nullptr)
            {
                // The identity checks on both sides of the copy stand in for the CRC-32 the caller
                // computed when it added the file.
                const std::unique_ptr<CFileStream> input = OpenSource(*entry.source, function);
                if (!out.Copy(*input, entry.header.compressedSize))
                {
                    ThrowInvalidEntry(name, function);
                }
                CheckSourceUnchanged(*input, *entry.source, function);
            }
            else if (CFileStream* spilled = entry.data != nullptr ? entry.data->GetFile() : nullptr)
            {
                spilled->Seek(0, SeekBegin);
                if (!out.Copy(*spilled, entry.header.compressedSize))
                {
                    ThrowInvalidEntry(name, function);
                }
            }
            else if (entry.data != nullptr)
            {
                const std::vector<std::uint8_t>& held = entry.data->GetBytes();
                if (held.size() != entry.header.compressedSize)
                {
                    ThrowInvalidEntry(name, function);
                }
                out.Write(held.data(), held.size());
            }
            else
            {
                // Untouched entries go over as they are, compressed bytes and all.
                SeekToEntryData(name, entry, function);
                if (!out.Copy(*file_, entry.header.compressedSize))
                {
                    ThrowInvalidEntry(name, function);
                }
            }
        }
        const std::uint64_t directoryOffset = out.GetPosition();
        std::uint64_t directorySize = 0;
        auto offset = offsets.begin();
        for (const auto& [name, entry] : entries_)
        {
            CCentralDirectoryFileHeader header = entry.header;
            header.localHeaderOffset = *offset++;
            record.resize(CCentralDirectoryFileHeader::kSize);
            header.Serialize(std::span(record).first<CCentralDirectoryFileHeader::kSize>());
            record.insert(record.end(), entry.variable.begin(), entry.variable.end());
            out.Write(record.data(), record.size());
            directorySize += record.size();
        }
        if (directoryOffset > kMaxClassicValue || directorySize > kMaxClassicValue)
        {
            ThrowInvalidArchive(function);
        }
        end.totalEntries = static_cast<std::uint16_t>(entries_.size());
        end.entriesOnDisk = end.totalEntries;
        end.centralDirectorySize = static_cast<std::uint32_t>(directorySize);
        end.centralDirectoryOffset = static_cast<std::uint32_t>(directoryOffset);
        end.commentLength = static_cast<std::uint16_t>(comment_.size());
        record.resize(CEndOfCentralDirectoryRecord::kSize);
        end.Serialize(std::span(record).first<CEndOfCentralDirectoryRecord::kSize>());
        record.insert(record.end(), comment_.begin(), comment_.end());
        out.Write(record.data(), record.size());
        out.Flush();
    }

    std::u16string path_;
    ZipArchiveMode mode_;
    std::unique_ptr<CFileStream> file_;
    std::u16string tempFolder_;
    std::shared_ptr<CSpoolBudget> heldBudget_ = std::make_shared<CSpoolBudget>(CSpoolBudget{kHeldInMemory});
    CEndOfCentralDirectoryRecord end_;
    std::vector<std::uint8_t> comment_;
    std::map<std::u16string, CEntry, COrdinalIgnoreCaseLess> entries_;
    // Directory records passed over because an earlier one has the same name.
    std::vector<std::u16string> ignored_;
};

CZipArchive::CZipArchive(const char16_t* path, ZipArchiveMode mode)
    : impl_(std::make_unique<impl>(path, mode))
{
}

CZipArchive::~CZipArchive() = default;

void CZipArchive::AddEntry(const char16_t* entryName, const void* data, std::size_t length, bool compress)
{
    impl_->AddEntry(entryName, data, length, compress);
}

void CZipArchive::AddEntry(const char16_t* entryName, CStream& source, bool compress,
                           const ZipDataObserver& observer)
{
    impl_->AddEntry(entryName, source, compress, observer);
}

void CZipArchive::AddFileEntry(const char16_t* entryName, ZipFileSource source)
{
    impl_->AddFileEntry(entryName, std::move(source));
}

void CZipArchive::DeleteEntry(const char16_t* entryName)
{
    impl_->DeleteEntry(entryName);
}

std::optional<ZipEntryInfo> CZipArchive::GetEntry(const char16_t* entryName)
{
    return impl_->GetEntry(entryName);
}

std::vector<std::u16string> CZipArchive::GetEntryNames() const
{
    return impl_->GetEntryNames();
}

std::vector<std::u16string> CZipArchive::GetIgnoredEntryNames() const
{
    return impl_->GetIgnoredEntryNames();
}

FileIdentity CZipArchive::GetFileIdentity() const
{
    return impl_->GetFileIdentity();
}

void CZipArchive::Commit()
{
    impl_->Commit();
}

} // namespace QVCore::IO::Compression
