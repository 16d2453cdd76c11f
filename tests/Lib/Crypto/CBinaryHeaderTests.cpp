/*
 * Checks CBinaryHeader's binary form: an 8-byte magic, then entries closed by an id of 0. Each
 * entry is a 16-bit id, a 16-bit length and the value, all little-endian. Test bytes are built by
 * hand with Entry and Concat and used three ways: compared with what Write produces, fed to Read
 * with a payload after them, or cut and altered to provoke each failure.
 */
#include "Crypto/CBinaryHeader.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/IO/CMemoryStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QVSerialization::CBinaryHeader;
using QVSerialization::CBinaryHeaderValue;
using Bytes = std::vector<std::uint8_t>;

namespace
{

Bytes Concat(std::initializer_list<Bytes> pieces)
{
    Bytes all;
    for (const auto& piece : pieces)
    {
        all.insert(all.end(), piece.begin(), piece.end());
    }
    return all;
}

const Bytes kMagic = {'Q', 'V', 'B', 'H', 'D', 'R', '0', '1'};

// Writes id and length least significant byte first. Passing a length other than the value's size
// builds the inconsistent entries the failure cases need.
Bytes Entry(std::uint16_t id, const Bytes& value, std::uint16_t length)
{
    Bytes out = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
                 static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes Entry(std::uint16_t id, const Bytes& value)
{
    return Entry(id, value, static_cast<std::uint16_t>(value.size()));
}

} // namespace

TEST(CBinaryHeaderTests, WritesMagicEntriesInSignedIdOrderAndTerminator)
{
    CBinaryHeader header;
    header.Insert(CBinaryHeaderValue(103, Bytes(8, 0xBB)));
    header.Insert(CBinaryHeaderValue(102, Bytes(8, 0xAA)));
    // VersionId is 0xFFFF, which is -1 as a signed 16-bit id, so it is written before 102 and 103
    // even though it was inserted last.
    header.Insert(CBinaryHeaderValue(CBinaryHeader::VersionId, Bytes(16, 0xFF)));
    QVCore::IO::CReadWriteMemoryStream out;
    header.Write(out);

    Bytes expected = Concat({kMagic, Entry(0xFFFF, Bytes(16, 0xFF)), Entry(102, Bytes(8, 0xAA)),
                             Entry(103, Bytes(8, 0xBB)), Entry(0, {})});
    EXPECT_EQ(expected, out.Bytes());
    // 8 magic + (4 + 16) version + (4 + 8) twice + 4 terminator = 56.
    EXPECT_EQ(56u, out.Bytes().size());
}

TEST(CBinaryHeaderTests, ReadLeavesStreamAtPayloadAndHandlesOddHeaders)
{
    const Bytes payload = {0xDE, 0xAD, 0xBE, 0xEF};
    struct Case
    {
        const char* name;
        Bytes bytes;
        Bytes key;
        std::size_t entryCount;
    };
    // A repeated id keeps its first value and counts once, and an unknown id 7 is kept as an
    // entry. The terminator's length is ignored: Entry(0, {}, 12) writes a length of 12 with no
    // bytes after it, and the stream must still stop right before the payload.
    const Case cases[] = {
        {"plain", Concat({kMagic, Entry(102, Bytes(8, 1)), Entry(103, Bytes(8, 2)), Entry(0, {}), payload}),
         Bytes(8, 1), 2},
        {"duplicate key keeps the first",
         Concat({kMagic, Entry(102, Bytes(8, 1)), Entry(102, Bytes(8, 9)), Entry(103, Bytes(8, 2)),
                 Entry(0, {}), payload}),
         Bytes(8, 1), 2},
        {"unknown entry is carried along",
         Concat({kMagic, Entry(7, {1, 2, 3}), Entry(102, Bytes(8, 1)), Entry(0, {}), payload}), Bytes(8, 1),
         2},
        {"terminator with a length has no value",
         Concat({kMagic, Entry(102, Bytes(8, 1)), Entry(0, {}, 12), payload}), Bytes(8, 1), 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QVCore::IO::CReadOnlyRefMemoryStream in(c.bytes.data(), c.bytes.size());
        CBinaryHeader header = CBinaryHeader::Read(in);
        ASSERT_NE(nullptr, header.Find(102));
        EXPECT_EQ(c.key, header.Find(102)->GetValue());
        EXPECT_EQ(c.entryCount, header.Entries().size());
        // Read consumes exactly the header, leaving the stream at the first payload byte.
        EXPECT_EQ(c.bytes.size() - payload.size(), in.GetPosition());
    }
}

TEST(CBinaryHeaderTests, MalformedHeadersFail)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        std::u16string message;
    };
    // Every short read gives the same message, whether it falls in the magic, an entry header or a
    // value, or there is no terminator. Only a full magic with a wrong last byte is told apart.
    const Case cases[] = {
        {"empty", {}, u"Short read; unexpected EOF"},
        {"magic only", kMagic, u"Short read; unexpected EOF"},
        {"short magic", Bytes(kMagic.begin(), kMagic.begin() + 5), u"Short read; unexpected EOF"},
        {"wrong magic", Concat({Bytes{'Q', 'V', 'B', 'H', 'D', 'R', '0', '2'}, Entry(0, {})}),
         u"Wrong magic number found for CBinaryHeader"},
        {"half an entry header", Concat({kMagic, Bytes{102, 0, 8}}), u"Short read; unexpected EOF"},
        {"value cut short", Concat({kMagic, Entry(102, Bytes(8, 1), 9)}), u"Short read; unexpected EOF"},
        {"no terminator", Concat({kMagic, Entry(102, Bytes(8, 1))}), u"Short read; unexpected EOF"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QVCore::IO::CReadOnlyRefMemoryStream in(c.bytes.data(), c.bytes.size());
        try
        {
            CBinaryHeader::Read(in);
            ADD_FAILURE() << "no exception";
        }
        catch (const QVCore::CInvalidOperationException& e)
        {
            EXPECT_EQ(c.message, e.GetMessage());
        }
    }
}

TEST(CBinaryHeaderTests, ValueOf64KiBIsRefused)
{
    // 65535 is the largest length the 16-bit length field can hold.
    EXPECT_NO_THROW(CBinaryHeaderValue(7, Bytes(65535)));
    try
    {
        CBinaryHeaderValue(7, Bytes(65536));
        ADD_FAILURE() << "no exception";
    }
    catch (const QVCore::CArgumentException& e)
    {
        EXPECT_EQ(u"L\"value\"", e.GetParamName());
        EXPECT_EQ(u"Length too long", e.GetRawMessage());
    }
}
