// Obfuscated parts from arbitrary bytes. The first byte chooses the layer the rest reaches:
//   even: the bytes are a whole encoded part (header, then DES-CBC over raw deflate);
//   odd:  the bytes are the deflate data, put behind a valid header and cipher here, so that the
//         fuzzer reaches the inflate step through the decoder's own stream stack.
// A header that parses must also write back to bytes that parse to the same entries.

#include "FuzzSupport.h"

#include "Crypto/CBinaryHeader.h"
#include "Crypto/ObfuscatedParts.h"

#include "QVCore/IO/CBorrowedStream.h"
#include "QVCore/IO/CMemoryStream.h"
#include "QVCore/Security/Cryptography/CCryptoStream.h"
#include "QVCore/Security/Cryptography/CDes.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using QVCore::IO::CBorrowedStream;
using QVCore::IO::CReadOnlyRefMemoryStream;
using QVCore::IO::CReadWriteMemoryStream;
using QVSerialization::CBinaryHeader;
using QVSerialization::CBinaryHeaderValue;

namespace
{
void CheckHeader(const std::uint8_t* data, std::size_t size)
{
    CReadOnlyRefMemoryStream input(data, size);
    std::optional<CBinaryHeader> header;
    if (!QVFuzz::Try([&] { header = CBinaryHeader::Read(input); }))
    {
        return;
    }
    CReadWriteMemoryStream written;
    header->Write(written);
    written.Seek(0, QVCore::IO::SeekBegin);
    const CBinaryHeader reread = CBinaryHeader::Read(written);
    QVFuzz::Require(reread.Entries().size() == header->Entries().size(), "a written header reads back");
    for (const auto& [id, entry] : header->Entries())
    {
        const CBinaryHeaderValue* again = reread.Find(id);
        QVFuzz::Require(again != nullptr && again->GetValue() == entry.GetValue(), "an entry reads back");
    }
}

// A valid encoded part whose ciphertext hides the given bytes as they are (not compressed).
std::vector<std::uint8_t> EncryptAsPart(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> key = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    CBinaryHeader header;
    header.Insert(CBinaryHeaderValue(CBinaryHeader::VersionId, std::vector<std::uint8_t>(16, 1)));
    header.Insert(CBinaryHeaderValue(CBinaryHeader::KeyId, key));
    header.Insert(CBinaryHeaderValue(CBinaryHeader::IvId, key));
    CReadWriteMemoryStream part;
    header.Write(part);
    QVCore::Security::Cryptography::CDes des;
    QVCore::Security::Cryptography::CCryptoStream cipher(
        std::make_unique<CBorrowedStream>(part), des.CreateEncryptor(key, key),
        QVCore::Security::Cryptography::CryptoStreamModeWrite);
    cipher.Write(data, size);
    cipher.Close();
    return part.Bytes();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
    {
        return 0;
    }
    const bool behindCipher = (data[0] & 1) != 0;
    ++data;
    --size;
    if (behindCipher)
    {
        const std::vector<std::uint8_t> part = EncryptAsPart(data, size);
        QVFuzz::Try([&] { crypto::DecodeBytes(part); });
        return 0;
    }
    CheckHeader(data, size);
    QVFuzz::Try(
        [&]
        {
            auto decoded = crypto::DecodeAndExpand(std::make_unique<CReadOnlyRefMemoryStream>(data, size));
            QVFuzz::ReadToEnd(*decoded);
        });
    return 0;
}
