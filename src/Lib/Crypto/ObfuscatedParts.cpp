/*
 * Encodes a part as a plain header followed by its deflated content encrypted with DES, and
 * decodes it back. Encoding writes the header with the key and IV, then stacks a writing deflate
 * stream over a writing crypto stream over the output; decoding reads the header back into a
 * decryptor, then stacks a reading crypto stream and an inflating deflate stream over the rest.
 * The buffer forms run these paths over memory streams.
 */
#include "Crypto/ObfuscatedParts.h"

#include "Crypto/CBinaryHeader.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CBorrowedStream.h"
#include "QVCore/IO/CMemoryStream.h"
#include "QVCore/IO/Compression/CDeflateStream.h"
#include "QVCore/Security/Cryptography/CCryptoStream.h"
#include "QVCore/Security/Cryptography/CDes.h"

namespace crypto
{

namespace
{

using QVCore::IO::CStream;
using QVCore::IO::Compression::CDeflateStream;
using QVCore::Security::Cryptography::CCryptoStream;
using QVCore::Security::Cryptography::CDes;

// The writable end of an encoder: closing it finishes the deflate data and then the cipher, whose
// final padded block only then reaches the output.
class CEncodingStream final : public CStream
{
public:
    CEncodingStream(std::unique_ptr<CDeflateStream> deflate, CCryptoStream& cipher)
        : deflate_(std::move(deflate)), cipher_(cipher)
    {
    }
    // Deflate closes first, so its last compressed bytes reach the cipher before the cipher pads
    // and writes its final block.
    void Close() override
    {
        deflate_->Close();
        cipher_.Close();
    }
    void Flush() override { deflate_->Flush(); }
    std::uint32_t GetCapabilities() const override { return deflate_->GetCapabilities(); }
    std::uint64_t GetLength() const override { return deflate_->GetLength(); }
    std::u16string GetName() const override { return {}; }
    std::uint64_t GetPosition() const override { return deflate_->GetPosition(); }
    std::size_t Read(void* buffer, std::size_t count) override { return deflate_->Read(buffer, count); }
    std::uint64_t Seek(std::int64_t offset, std::uint32_t origin) override
    {
        return deflate_->Seek(offset, origin);
    }
    void Write(const void* buffer, std::size_t count) override { deflate_->Write(buffer, count); }

private:
    std::unique_ptr<CDeflateStream> deflate_;
    // Owned by deflate_.
    CCryptoStream& cipher_;
};

} // namespace

std::unique_ptr<CStream> DecodeAndExpand(std::unique_ptr<CStream> encoded)
{
    if (!encoded)
    {
        throw QVCore::CArgumentException(u"encoded", u"Stream cannot be empty",
                                         QV_SITE(u"crypto::DecodeAndExpand"));
    }
    // Reading the header advances encoded to the first payload byte, where decryption must start,
    // and has to happen before encoded is moved below.
    auto decryptor = QVSerialization::CBinaryHeader::Get(*encoded);
    auto decrypted = std::make_unique<CCryptoStream>(std::move(encoded), std::move(decryptor),
                                                     QVCore::Security::Cryptography::CryptoStreamModeRead);
    return std::make_unique<CDeflateStream>(std::move(decrypted), QVCore::IO::Compression::Decompress, false);
}

std::unique_ptr<CStream> CompressAndEncode(std::unique_ptr<CStream> output,
                                           const std::vector<std::uint8_t>& version,
                                           const std::vector<std::uint8_t>& key)
{
    CDes des;
    if (!key.empty())
    {
        des.SetIV(key);
        des.SetKey(key);
    }
    QVSerialization::CBinaryHeader header;
    header.Insert(QVSerialization::CBinaryHeaderValue(QVSerialization::CBinaryHeader::VersionId, version));
    // Key and IV are taken from des after any key was set, so the header records exactly what the
    // encryptor uses.
    header.Insert(QVSerialization::CBinaryHeaderValue(QVSerialization::CBinaryHeader::KeyId, des.GetKey()));
    header.Insert(QVSerialization::CBinaryHeaderValue(QVSerialization::CBinaryHeader::IvId, des.GetIV()));
    // Written before any wrapping, so the header stays plain text.
    header.Write(*output);
    auto encrypted = std::make_unique<CCryptoStream>(std::move(output), des.CreateEncryptor(),
                                                     QVCore::Security::Cryptography::CryptoStreamModeWrite);
    // Taken now: once encrypted is moved into the deflate stream, that pointer is empty.
    CCryptoStream& cipher = *encrypted;
    return std::make_unique<CEncodingStream>(
        std::make_unique<CDeflateStream>(std::move(encrypted), QVCore::IO::Compression::Compress, false),
        cipher);
}

std::vector<std::uint8_t> DecodeBytes(const std::vector<std::uint8_t>& encoded)
{
    // The memory stream reads encoded in place; the whole decode ends before this function
    // returns.
    auto decoded = DecodeAndExpand(
        std::make_unique<QVCore::IO::CReadOnlyRefMemoryStream>(encoded.data(), encoded.size()));
    QVCore::IO::CReadWriteMemoryStream content;
    QVCore::IO::CopyTo(*decoded, content);
    return content.Bytes();
}

std::vector<std::uint8_t> EncodeBytes(const std::vector<std::uint8_t>& content,
                                      const std::vector<std::uint8_t>& version,
                                      const std::vector<std::uint8_t>& key)
{
    QVCore::IO::CReadWriteMemoryStream encoded;
    {
        auto input = CompressAndEncode(std::make_unique<QVCore::IO::CBorrowedStream>(encoded), version, key);
        if (!content.empty())
        {
            input->Write(content.data(), content.size());
        }
        // Close writes the deflate end and the final padded block; empty content still yields the
        // header and an encrypted tail.
        input->Close();
    }
    return encoded.Bytes();
}

} // namespace crypto
