#include "Crypto/CBinaryHeader.h"

#include "Include/LittleEndianReader.h"
#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CStream.h"
#include "QVCore/Security/Cryptography/CDes.h"
#include "QVCore/Security/Cryptography/ICryptoTransform.h"

#include <algorithm>
#include <array>

namespace QVSerialization
{

const std::uint8_t CBinaryHeader::Magic[MagicSize] = {'Q', 'V', 'B', 'H', 'D', 'R', '0', '1'};

namespace
{

void SafeRead(QVCore::IO::CStream& stream, void* buffer, std::size_t count)
{
    // Any count short of the full one raises, including zero bytes at the end of the stream.
    if (stream.GreedyRead(buffer, count) != count)
    {
        throw QVCore::CInvalidOperationException(u"Short read; unexpected EOF",
                                                 QV_SITE(u"QVSerialization::SafeRead"));
    }
}

// The first byte is the low one: bytes 34 12 give 0x1234, which WriteUInt16 writes back the same
// way.
std::uint16_t ReadUInt16(QVCore::IO::CStream& stream)
{
    std::array<std::uint8_t, 2> bytes{};
    SafeRead(stream, bytes.data(), bytes.size());
    // Both bytes are there once the read succeeded.
    return QVPackager::CLittleEndianReader(bytes).U16(0).value();
}

void WriteUInt16(QVCore::IO::CStream& stream, std::uint16_t value)
{
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value & 0xFF),
                                   static_cast<std::uint8_t>(value >> 8)};
    stream.Write(bytes, sizeof bytes);
}

// The reference points into header's map, so it is good only while header lives and still holds
// the entry.
const std::vector<std::uint8_t>& RequireEntry(const CBinaryHeader& header, std::int16_t id)
{
    const CBinaryHeaderValue* entry = header.Find(id);
    if (entry == nullptr)
    {
        throw QVCore::CInvalidOperationException(QVCore::CString::Format(u"Not found: %d", id),
                                                 QV_SITE(u"QVSerialization::CBinaryHeader::Get"));
    }
    return entry->GetValue();
}

} // namespace

CBinaryHeaderValue::CBinaryHeaderValue(std::int16_t id, std::vector<std::uint8_t> value)
    : id_(id), value_(std::move(value))
{
    // 65535, the most a 16-bit length field holds, still passes, so values that come from Read
    // never trip this.
    if (value_.size() > UINT16_MAX)
    {
        // The parameter name keeps its quoted wide-literal spelling: callers match the message as it is.
        throw QVCore::CArgumentException(u"L\"value\"", u"Length too long",
                                         QV_SITE(u"QVSerialization::CBinaryHeaderValue::CBinaryHeaderValue"));
    }
}

CBinaryHeader CBinaryHeader::Read(QVCore::IO::CStream& stream)
{
    std::array<std::uint8_t, MagicSize> magic{};
    SafeRead(stream, magic.data(), magic.size());
    if (!std::equal(magic.begin(), magic.end(), Magic))
    {
        throw QVCore::CInvalidOperationException(u"Wrong magic number found for CBinaryHeader",
                                                 QV_SITE(u"QVSerialization::CBinaryHeader::Read"));
    }
    CBinaryHeader header;
    for (;;)
    {
        // An id is read as u16 and reinterpreted: FF FF becomes -1, which is VersionId.
        auto id = static_cast<std::int16_t>(ReadUInt16(stream));
        // The length is read even for the terminator and then ignored, so the stream ends up just
        // past the terminator's four bytes.
        std::uint16_t length = ReadUInt16(stream);
        if (id == 0)
        {
            return header;
        }
        std::vector<std::uint8_t> value(length);
        if (length != 0)
        {
            SafeRead(stream, value.data(), length);
        }
        // The first entry for an id is kept; a duplicate's value bytes were still read, so parsing
        // stays aligned.
        header.Insert(CBinaryHeaderValue(id, std::move(value)));
    }
}

std::unique_ptr<QVCore::Security::Cryptography::ICryptoTransform>
CBinaryHeader::Get(QVCore::IO::CStream& stream)
{
    CBinaryHeader header = Read(stream);
    QVCore::Security::Cryptography::CDes des;
    // A missing key or IV entry raises "Not found: 102" or "Not found: 103".
    des.SetKey(RequireEntry(header, KeyId));
    des.SetIV(RequireEntry(header, IvId));
    return des.CreateDecryptor();
}

void CBinaryHeader::Insert(CBinaryHeaderValue value)
{
    entries_.try_emplace(value.GetId(), std::move(value));
}

const CBinaryHeaderValue* CBinaryHeader::Find(std::int16_t id) const
{
    auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : &found->second;
}

void CBinaryHeader::Write(QVCore::IO::CStream& stream) const
{
    stream.Write(Magic, MagicSize);
    // Ascending signed order puts VersionId (-1) first, then 102 and 103.
    for (const auto& [id, entry] : entries_)
    {
        WriteUInt16(stream, static_cast<std::uint16_t>(id));
        WriteUInt16(stream, static_cast<std::uint16_t>(entry.GetValue().size()));
        if (!entry.GetValue().empty())
        {
            stream.Write(entry.GetValue().data(), entry.GetValue().size());
        }
    }
    WriteUInt16(stream, 0);
    WriteUInt16(stream, 0);
}

} // namespace QVSerialization
