#include "QVCore/IO/Compression/ZipRecords.h"

namespace QVCore::IO::Compression
{

namespace
{
// Reads or writes the fields of a record in order, little-endian.
class CCursor
{
public:
    explicit CCursor(std::uint8_t* bytes) : at_(bytes) {}

    template <class T>
    void Get(T& value)
    {
        value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
        {
            value = static_cast<T>(value | (T{at_[i]} << (8 * i)));
        }
        at_ += sizeof(T);
    }

    template <class T>
    void Put(T value)
    {
        for (std::size_t i = 0; i < sizeof(T); ++i)
        {
            at_[i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        at_ += sizeof(T);
    }

private:
    std::uint8_t* at_;
};

// One field list serves both directions: Visit(cursor, &CCursor::Get) parses, Put serializes.
template <class TRecord, class TCursorOp>
void VisitEnd(TRecord& r, CCursor& c, TCursorOp op)
{
    op(c, r.diskNumber);
    op(c, r.centralDirectoryDisk);
    op(c, r.entriesOnDisk);
    op(c, r.totalEntries);
    op(c, r.centralDirectorySize);
    op(c, r.centralDirectoryOffset);
    op(c, r.commentLength);
}

template <class TRecord, class TCursorOp>
void VisitCentral(TRecord& r, CCursor& c, TCursorOp op)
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

template <class TRecord, class TCursorOp>
void VisitLocal(TRecord& r, CCursor& c, TCursorOp op)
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

constexpr auto kGet = [](CCursor& c, auto& field)
{
    c.Get(field);
};
constexpr auto kPut = [](CCursor& c, const auto& field)
{
    c.Put(field);
};

template <class TRecord, class TVisit>
bool ParseRecord(TRecord& record, const std::uint8_t* bytes, TVisit visit)
{
    if (ReadLe32(bytes) != TRecord::kSignature)
    {
        return false;
    }
    CCursor cursor(const_cast<std::uint8_t*>(bytes) + 4);
    visit(record, cursor, kGet);
    return true;
}

template <class TRecord, class TVisit>
void SerializeRecord(const TRecord& record, std::uint8_t* bytes, TVisit visit)
{
    CCursor cursor(bytes);
    cursor.Put(TRecord::kSignature);
    visit(record, cursor, kPut);
}
} // namespace

std::uint32_t ReadLe32(const std::uint8_t* bytes)
{
    return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) |
           (std::uint32_t{bytes[3]} << 24);
}

bool CEndOfCentralDirectoryRecord::Parse(const std::uint8_t* bytes)
{
    return ParseRecord(*this, bytes, [](auto& r, CCursor& c, auto op) { VisitEnd(r, c, op); });
}

void CEndOfCentralDirectoryRecord::Serialize(std::uint8_t* bytes) const
{
    SerializeRecord(*this, bytes, [](auto& r, CCursor& c, auto op) { VisitEnd(r, c, op); });
}

bool CCentralDirectoryFileHeader::Parse(const std::uint8_t* bytes)
{
    return ParseRecord(*this, bytes, [](auto& r, CCursor& c, auto op) { VisitCentral(r, c, op); });
}

void CCentralDirectoryFileHeader::Serialize(std::uint8_t* bytes) const
{
    SerializeRecord(*this, bytes, [](auto& r, CCursor& c, auto op) { VisitCentral(r, c, op); });
}

CLocalFileHeader CLocalFileHeader::From(const CCentralDirectoryFileHeader& central)
{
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

bool CLocalFileHeader::Parse(const std::uint8_t* bytes)
{
    return ParseRecord(*this, bytes, [](auto& r, CCursor& c, auto op) { VisitLocal(r, c, op); });
}

void CLocalFileHeader::Serialize(std::uint8_t* bytes) const
{
    SerializeRecord(*this, bytes, [](auto& r, CCursor& c, auto op) { VisitLocal(r, c, op); });
}

} // namespace QVCore::IO::Compression
