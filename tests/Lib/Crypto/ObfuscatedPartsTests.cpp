/*
 * Tests crypto::EncodeBytes and DecodeBytes, which wrap content in a CBinaryHeader and follow it
 * with the content deflated and DES-CBC encrypted. The header carries a version under VersionId,
 * an 8-byte key under 102 and an 8-byte IV under 103. Round trips cover several sizes with a given
 * and a random key, and the header is inspected directly. Malformed and altered inputs must throw,
 * and the openssl and python3 commands check the payload format in both directions.
 */
#include "Crypto/ObfuscatedParts.h"

#include "Crypto/CBinaryHeader.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/IO/CMemoryStream.h"

#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

using Bytes = std::vector<std::uint8_t>;

namespace
{

// Value stored under VersionId; the tests only check that it comes back unchanged.
const Bytes kVersion = {1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kKey = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};

// Builds deterministic XML, using the fixed seed 7, of at least `size` bytes plus the closing tag.
// Sizes below the prologue give the same text: 0, 1, 7 and 8 all yield the same 34 bytes with no
// row.
Bytes SampleXml(std::size_t size)
{
    std::string text = "<?xml version=\"1.0\"?><rows>";
    std::mt19937 random(7);
    while (text.size() < size)
    {
        text += "<row id=\"" + std::to_string(random() % 100000) + "\" name=\"patch\"/>";
    }
    text += "</rows>";
    return Bytes(text.begin(), text.end());
}

// Lower-case hex, two digits per byte, as the openssl -K and -iv options take it.
std::string Hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes)
    {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int RunCommand(const std::string& command)
{
    return std::system(command.c_str());
}

// Both the openssl command and python3 with its zlib module must run, else the interop test is
// skipped.
bool HaveTools()
{
    return RunCommand("openssl version >/dev/null 2>&1") == 0 &&
           RunCommand("python3 -c 'import zlib' >/dev/null 2>&1") == 0;
}

} // namespace

TEST(ObfuscatedPartsTests, RoundTripsContentOfEverySize)
{
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8},
                             std::size_t{16384}, std::size_t{100000}})
    {
        SCOPED_TRACE(size);
        Bytes content = SampleXml(size);
        // An empty key lets EncodeBytes pick one at random; kKey is given.
        for (const Bytes& key : {Bytes{}, kKey})
        {
            Bytes encoded = crypto::EncodeBytes(content, kVersion, key);
            EXPECT_EQ(content, crypto::DecodeBytes(encoded));
        }
    }
}

TEST(ObfuscatedPartsTests, EmptyContentWithRandomKeyIsHeaderAndOneBlock)
{
    Bytes encoded = crypto::EncodeBytes({}, kVersion, {});
    // 56 header bytes (8 magic, 20 version entry, 12 each for key and IV, 4 terminator) followed
    // by one 8-byte cipher block holding the padded deflate output.
    ASSERT_EQ(56u + 8u, encoded.size());
    QVCore::IO::CReadOnlyRefMemoryStream in(encoded.data(), encoded.size());
    auto header = QVSerialization::CBinaryHeader::Read(in);
    EXPECT_EQ(56u, in.GetPosition());
    EXPECT_EQ(kVersion, header.Find(QVSerialization::CBinaryHeader::VersionId)->GetValue());
    EXPECT_EQ(8u, header.Find(102)->GetValue().size());
    EXPECT_EQ(8u, header.Find(103)->GetValue().size());
    // Key and IV are drawn separately.
    EXPECT_NE(header.Find(102)->GetValue(), header.Find(103)->GetValue());
    EXPECT_TRUE(crypto::DecodeBytes(encoded).empty());
}

TEST(ObfuscatedPartsTests, GivenKeyIsAlsoTheIv)
{
    Bytes encoded = crypto::EncodeBytes(SampleXml(100), kVersion, kKey);
    QVCore::IO::CReadOnlyRefMemoryStream in(encoded.data(), encoded.size());
    auto header = QVSerialization::CBinaryHeader::Read(in);
    EXPECT_EQ(kKey, header.Find(102)->GetValue());
    EXPECT_EQ(kKey, header.Find(103)->GetValue());

    try
    {
        crypto::EncodeBytes(SampleXml(100), kVersion, Bytes(7, 1));
        ADD_FAILURE() << "a 7-byte key was accepted";
    }
    catch (const QVCore::CArgumentException& e)
    {
        // A given key is also used as the IV, so its wrong length is reported under 'iv'.
        EXPECT_EQ(u"iv", e.GetParamName());
    }
}

TEST(ObfuscatedPartsTests, DecodeFailures)
{
    try
    {
        crypto::DecodeAndExpand(nullptr);
        ADD_FAILURE() << "no exception";
    }
    catch (const QVCore::CArgumentException& e)
    {
        EXPECT_EQ(u"encoded", e.GetParamName());
        EXPECT_EQ(u"Stream cannot be empty", e.GetRawMessage());
    }

    Bytes good = crypto::EncodeBytes(SampleXml(5000), kVersion, kKey);
    // A valid header with a key under 102 but no entry 103.
    Bytes noIv = {'Q', 'V', 'B', 'H', 'D', 'R', '0', '1', 102, 0, 8, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0};
    struct Case
    {
        const char* name;
        Bytes bytes;
        std::u16string message; // empty: any failure of the cipher or inflate layer
    };
    Bytes wrongKey = good;
    // Offset 32 = 8 magic + 4 entry header + 16 version + 4 entry header, the first byte of the
    // key value.
    wrongKey[8 + 4 + 16 + 4] ^= 0x55;
    // Dropping 13 bytes leaves a payload that is no longer a whole number of 8-byte blocks.
    Bytes truncated(good.begin(), good.end() - 13);
    // The 'no key or iv' case expecting 'Not found: 102' shows the key is looked up before the IV.
    const Case cases[] = {
        {"magic only", Bytes(good.begin(), good.begin() + 8), u"Short read; unexpected EOF"},
        {"no key or iv", Bytes{'Q', 'V', 'B', 'H', 'D', 'R', '0', '1', 0, 0, 0, 0}, u"Not found: 102"},
        {"no iv", noIv, u"Not found: 103"},
        {"wrong key", wrongKey, u""},
        {"truncated payload", truncated, u""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        try
        {
            crypto::DecodeBytes(c.bytes);
            ADD_FAILURE() << "no exception";
        }
        catch (const QVCore::CException& e)
        {
            if (!c.message.empty())
            {
                EXPECT_EQ(c.message, e.GetMessage());
            }
        }
    }
}

// The format must be readable by tools that know nothing of this code: the header is parsed here,
// the payload decrypted by the openssl command and inflated by Python's zlib; and the reverse.
TEST(ObfuscatedPartsTests, InteroperatesWithOpensslAndZlib)
{
    if (!HaveTools())
    {
        GTEST_SKIP() << "openssl or python3 is not available";
    }
    QVTest::CTempDir dir;
    const auto payloadFile = dir.Path() / "payload.bin";
    const auto plainFile = dir.Path() / "plain.bin";
    // The legacy provider supplies DES-CBC to openssl; the default one is loaded alongside it.
    const std::string legacy = "-provider legacy -provider default";
    Bytes content = SampleXml(40000);

    // Ours -> theirs.
    Bytes encoded = crypto::EncodeBytes(content, kVersion, {});
    QVCore::IO::CReadOnlyRefMemoryStream in(encoded.data(), encoded.size());
    auto header = QVSerialization::CBinaryHeader::Read(in);
    WriteFile(payloadFile,
              Bytes(encoded.begin() + static_cast<std::ptrdiff_t>(in.GetPosition()), encoded.end()));
    // wbits -15 means raw deflate with no zlib header or checksum, matching the payload format.
    ASSERT_EQ(
        0,
        RunCommand(
            "openssl enc -d -des-cbc " + legacy + " -K " + Hex(header.Find(102)->GetValue()) + " -iv " +
            Hex(header.Find(103)->GetValue()) + " -in " + payloadFile.string() +
            " | python3 -c "
            "'import sys,zlib; sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read(), -15))' > " +
            plainFile.string()));
    EXPECT_EQ(content, ReadFile(plainFile));

    // Theirs -> ours.
    WriteFile(plainFile, content);
    ASSERT_EQ(0, RunCommand("python3 -c 'import sys,zlib; c=zlib.compressobj(6, zlib.DEFLATED, -15); "
                            "sys.stdout.buffer.write(c.compress(sys.stdin.buffer.read()) + c.flush())' < " +
                            plainFile.string() + " | openssl enc -e -des-cbc " + legacy + " -K " + Hex(kKey) +
                            " -iv " + Hex(kKey) + " -out " + payloadFile.string()));
    // Built by hand with no version entry and with an unknown entry 7; DecodeBytes must accept it
    // all the same.
    QVSerialization::CBinaryHeader theirs;
    theirs.Insert(QVSerialization::CBinaryHeaderValue(7, {1, 2, 3}));
    theirs.Insert(QVSerialization::CBinaryHeaderValue(102, kKey));
    theirs.Insert(QVSerialization::CBinaryHeaderValue(103, kKey));
    QVCore::IO::CReadWriteMemoryStream part;
    theirs.Write(part);
    Bytes payload = ReadFile(payloadFile);
    part.Write(payload.data(), payload.size());
    EXPECT_EQ(content, crypto::DecodeBytes(part.Bytes()));
}
