/*
 * Reads and writes the three classic zip records from one field list each: a Visit function names
 * the fields in their on-disk order, and is run with kGet over a CLittleEndianCursor to parse or
 * with kPut over a CWriter to serialize. Parse checks the leading signature, reads every field,
 * then reports any shortfall once. Serialize writes the signature and then the fields into a span
 * of exactly kSize bytes. Because both directions share the list, a field added or moved changes
 * both at once.
 */
#include "QVCore/IO/Compression/ZipRecords.h"

#include "Include/LittleEndianReader.h"

namespace QVCore::IO::Compression
{

namespace
{
using QVPackager::CLittleEndianCursor;

// Writes the fields of a record in order, little-endian, into bytes sized for the record.
class CWriter
{
public:
    explicit CWriter(std::span<std::uint8_t> bytes) : bytes_(bytes) {}

    // Writes least-significant byte first, so kSignature 0x04034B50 lands as 50 4B 03 04. The
    // signature plus the fields of each record sum to its kSize (local: 4 + 5×2 + 3×4 + 2×2 = 30),
    // so at_ ends exactly at the span's end.
    template <class T>
    void Put(T value)
    {
        for (std::size_t i = 0; i < sizeof(T); ++i)
        {
            bytes_[at_ + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        at_ += sizeof(T);
    }

private:
    std::span<std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// One field list serves both directions: visited with kGet it parses, with kPut it serializes.
template <class TRecord, class TCursor, class TCursorOp>
void VisitEnd(TRecord& r, TCursor& c, TCursorOp op)
{
    // Order is the on-disk order after the signature; swapping two lines here changes both the
    // parse and the written bytes.
    op(c, r.diskNumber);
    op(c, r.centralDirectoryDisk);
    op(c, r.entriesOnDisk);
    op(c, r.totalEntries);
    op(c, r.centralDirectorySize);
    op(c, r.centralDirectoryOffset);
    op(c, r.commentLength);
}

template <class TRecord, class TCursor, class TCursorOp>
void VisitCentral(TRecord& r, TCursor& c, TCursorOp op)
{
    op(c, r.versionMadeBy);
    op(c, r.versionNeeded);
    op(c, r.flags);
    op(c, r.method);
    op(c, r.modifiedTime);
    op(c, r.modifiedDate);
    op(c, r.crc32);
    op(c, r.compressedSize);
    op(c, r.uncompressedSize);
    op(c, r.nameLength);
    op(c, r.extraLength);
    op(c, r.commentLength);
    op(c, r.diskNumberStart);
    op(c, r.internalAttributes);
    op(c, r.externalAttributes);
    op(c, r.localHeaderOffset);
}

template <class TRecord, class TCursor, class TCursorOp>
void VisitLocal(TRecord& r, TCursor& c, TCursorOp op)
{
    op(c, r.versionNeeded);
    op(c, r.flags);
    op(c, r.method);
    op(c, r.modifiedTime);
    op(c, r.modifiedDate);
    op(c, r.crc32);
    op(c, r.compressedSize);
    op(c, r.uncompressedSize);
    op(c, r.nameLength);
    op(c, r.extraLength);
}

// A field past the end fails the cursor, which the parse checks once at the end.
constexpr auto kGet = [](CLittleEndianCursor& c, auto& field)
{
    c.Read(field);
};
constexpr auto kPut = [](CWriter& c, const auto& field)
{
    c.Put(field);
};

template <class TRecord, class TVisit>
bool ParseRecord(TRecord& record, std::span<const std::uint8_t> bytes, TVisit visit)
{
    CLittleEndianCursor cursor(bytes);
    std::uint32_t signature = 0;
    // The short-circuit keeps an unread signature from being compared, and a wrong record is
    // rejected before any of its fields are touched.
    if (!cursor.Read(signature) || signature != TRecord::kSignature)
    {
        return false;
    }
    visit(record, cursor, kGet);
    // Fields read before a shortfall stay in the record even though false is returned.
    return cursor.Ok();
}

template <class TRecord, class TVisit>
void SerializeRecord(const TRecord& record, std::span<std::uint8_t, TRecord::kSize> bytes, TVisit visit)
{
    CWriter writer(bytes);
    writer.Put(TRecord::kSignature);
    visit(record, writer, kPut);
}
} // namespace

bool CEndOfCentralDirectoryRecord::Parse(std::span<const std::uint8_t> bytes)
{
    // The generic lambda lets one Visit function serve both cursor types, with op deduced as kGet
    // here and kPut in Serialize.
    return ParseRecord(*this, bytes, [](auto& r, auto& c, auto op) { VisitEnd(r, c, op); });
}

void CEndOfCentralDirectoryRecord::Serialize(std::span<std::uint8_t, kSize> bytes) const
{
    SerializeRecord(*this, bytes, [](auto& r, auto& c, auto op) { VisitEnd(r, c, op); });
}

bool CCentralDirectoryFileHeader::Parse(std::span<const std::uint8_t> bytes)
{
    return ParseRecord(*this, bytes, [](auto& r, auto& c, auto op) { VisitCentral(r, c, op); });
}

void CCentralDirectoryFileHeader::Serialize(std::span<std::uint8_t, kSize> bytes) const
{
    SerializeRecord(*this, bytes, [](auto& r, auto& c, auto op) { VisitCentral(r, c, op); });
}

CLocalFileHeader CLocalFileHeader::From(const CCentralDirectoryFileHeader& central)
{
    // Only the fields both records share are copied; the central-only fields such as
    // localHeaderOffset have no place in a local header.
    CLocalFileHeader local;
    local.versionNeeded = central.versionNeeded;
    local.flags = central.flags;
    local.method = central.method;
    local.modifiedTime = central.modifiedTime;
    local.modifiedDate = central.modifiedDate;
    local.crc32 = central.crc32;
    local.compressedSize = central.compressedSize;
    local.uncompressedSize = central.uncompressedSize;
    local.nameLength = central.nameLength;
    local.extraLength = central.extraLength;
    return local;
}

bool CLocalFileHeader::Parse(std::span<const std::uint8_t> bytes)
{
    return ParseRecord(*this, bytes, [](auto& r, auto& c, auto op) { VisitLocal(r, c, op); });
}

void CLocalFileHeader::Serialize(std::span<std::uint8_t, kSize> bytes) const
{
    SerializeRecord(*this, bytes, [](auto& r, auto& c, auto op) { VisitLocal(r, c, op); });
}

} // namespace QVCore::IO::Compression
