/*
 * Checks the crypto stream over DES in both directions. In write mode it encrypts whatever pieces
 * it is given and emits the padded final block on Close or destruction, matching one
 * TransformFinalBlock over the whole message. In read mode it decrypts from an inner stream that
 * may hand out short reads. A test stream over a vector the test holds lets results be inspected
 * after the crypto stream is gone. Other tests pin the argument checks at construction, the
 * operations refused by direction or after Close, and the exceptions raised by truncated
 * ciphertext or a wrong key.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/IO/CMemoryStream.h"
#include "QVCore/Security/Cryptography/CCryptoStream.h"
#include "QVCore/Security/Cryptography/CDes.h"
#include "QVCore/Security/Cryptography/CryptoStatus.h"
#include "QVWin32/CWin32Exception.h"
#include "support/ByteData.h"
#include "support/CaughtException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace QVCore;
using namespace QVCore::IO;
using namespace QVCore::Security::Cryptography;
using QVTest::Caught;
using QVTest::DataOf;

namespace
{

using Bytes = std::vector<std::uint8_t>;

// One fixed key and IV, so the streamed and the one-shot encryptions in this file produce bytes
// that can be compared.
const Bytes kKey = {0x3b, 0x38, 0x98, 0x37, 0x15, 0x20, 0xf7, 0x5e};
const Bytes kIV = {0x92, 0x2f, 0xb5, 0x10, 0xc3, 0x9f, 0x58, 0x5f};

// Byte i is (i * 31 + i / 251) mod 256, for example 0, 31, 62 for the first three and 23 for i =
// 9, so neighbouring bytes differ and a misplaced block shows up in the comparison.
Bytes Pattern(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
    {
        bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
    }
    return bytes;
}

// A stream over bytes the test keeps: reads hand out at most `step` bytes at a time, writes
// append. Lets a test see what the crypto stream wrote after it is gone, and feeds it short reads.
class CTestStream final : public CStream
{
public:
    // The default step of SIZE_MAX puts no limit on a single read. Capabilities are reported
    // exactly as given, so each test chooses whether the crypto stream sees a readable or a
    // writeable inner stream.
    CTestStream(Bytes& bytes, std::uint32_t capabilities, std::size_t step = SIZE_MAX)
        : bytes_(bytes), capabilities_(capabilities), step_(step)
    {
    }
    void Close() override {}
    void Flush() override {}
    std::uint32_t GetCapabilities() const override { return capabilities_; }
    std::uint64_t GetLength() const override { return bytes_.size(); }
    std::u16string GetName() const override { return {}; }
    std::uint64_t GetPosition() const override { return position_; }
    // Hands out the smallest of the request, the step and the bytes left, so a read can be shorter
    // than asked for. It returns 0 only at the end.
    std::size_t Read(void* buffer, std::size_t count) override
    {
        const std::size_t n = std::min({count, step_, bytes_.size() - position_});
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        return n;
    }
    // Seeking is ignored, and the current position is reported.
    std::uint64_t Seek(std::int64_t, std::uint32_t) override { return position_; }
    // Writes ignore the position and append, so the sink holds exactly the bytes written, in
    // order.
    void Write(const void* buffer, std::size_t count) override
    {
        const auto* in = static_cast<const std::uint8_t*>(buffer);
        bytes_.insert(bytes_.end(), in, in + count);
    }

private:
    Bytes& bytes_;
    std::uint32_t capabilities_;
    std::size_t step_;
    std::size_t position_ = 0;
};

// The crypto stream owns the test stream, but the bytes go into the caller's sink, which can still
// be checked after the crypto stream is destroyed.
std::unique_ptr<CCryptoStream> Encrypting(Bytes& sink)
{
    return std::make_unique<CCryptoStream>(std::make_unique<CTestStream>(sink, StreamCanWrite),
                                           CDes().CreateEncryptor(kKey, kIV), CryptoStreamModeWrite);
}

// The step limits each inner read, to feed the decryptor short reads. A different key gives the
// wrong-key case.
std::unique_ptr<CCryptoStream> Decrypting(Bytes& source, std::size_t step = SIZE_MAX, const Bytes& key = kKey)
{
    return std::make_unique<CCryptoStream>(std::make_unique<CTestStream>(source, StreamCanRead, step),
                                           CDes().CreateDecryptor(key, kIV), CryptoStreamModeRead);
}

// Reference ciphertext: the whole message passed to a single TransformFinalBlock.
Bytes EncryptOneShot(const Bytes& plain)
{
    Bytes cipher;
    CDes().CreateEncryptor(kKey, kIV)->TransformFinalBlock(cipher, DataOf(plain), plain.size());
    return cipher;
}

// Keeps reading until a Read returns 0, appending only the n bytes each call actually returned,
// which can be fewer than chunk.
Bytes ReadAll(CStream& stream, std::size_t chunk)
{
    Bytes all, buffer(chunk);
    for (std::size_t n; (n = stream.Read(buffer.data(), chunk)) != 0;)
    {
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return all;
}

TEST(CryptoStream, ClosingWritesThePaddedFinalBlock)
{
    // Padding always adds 1 to 8 bytes. An empty write still yields one 8-byte padding block, 8
    // bytes grow to 16, 13 bytes get 3 bytes of padding to reach 16, and 64 bytes grow to 72.
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 8}, {8, 16}, {13, 16}, {64, 72}};
    for (auto [written, expected] : cases)
    {
        Bytes sink;
        auto stream = Encrypting(sink);
        const Bytes plain = Pattern(written);
        stream->Write(DataOf(plain), plain.size());
        stream->Close();
        EXPECT_EQ(expected, sink.size()) << written << " bytes";
        EXPECT_EQ(EncryptOneShot(plain), sink) << written << " bytes";
    }
}

TEST(CryptoStream, WritesInAnyPiecesEqualOneShotEncryption)
{
    const Bytes plain = Pattern(5000);
    // Pieces of 1, 3 and 13 bytes are not whole 8-byte blocks, so the stream must carry partial
    // blocks across writes. Pieces of 4096 bytes cover 5000 bytes in two writes.
    for (std::size_t piece : {1u, 3u, 8u, 13u, 4096u})
    {
        Bytes sink;
        auto stream = Encrypting(sink);
        for (std::size_t offset = 0; offset < plain.size(); offset += piece)
        {
            stream->Write(plain.data() + offset, std::min(piece, plain.size() - offset));
        }
        stream->Close();
        EXPECT_EQ(EncryptOneShot(plain), sink) << "pieces of " << piece;
    }
}

TEST(CryptoStream, DestructionClosesAndWritesTheFinalBlock)
{
    Bytes sink;
    const Bytes plain = Pattern(21);
    // The temporary stream is destroyed at the end of this statement, so the final block must
    // already be in the sink when the next line compares it.
    Encrypting(sink)->Write(plain.data(), plain.size());
    EXPECT_EQ(EncryptOneShot(plain), sink);
}

TEST(CryptoStream, ReadsInAnyPiecesRecoverThePlaintext)
{
    struct SCase
    {
        std::size_t plain;
        std::size_t chunk;
        std::size_t innerStep;
    };
    // Inner steps of 3 and 5 bytes are smaller than a block, so the decryptor must gather
    // ciphertext over several inner reads. Sizes of 65536 and 70001 reach and pass a 64 KiB read.
    // Zero-byte plaintext still has an 8-byte padding block, which decrypts to nothing.
    const SCase cases[] = {
        {0, 1, SIZE_MAX},         {0, 4096, SIZE_MAX}, {1, 1, SIZE_MAX},    {7, 3, SIZE_MAX},
        {8, 8, SIZE_MAX},         {9, 16, SIZE_MAX},   {4095, 1, SIZE_MAX}, {4095, 7, 5},
        {70001, 65536, SIZE_MAX}, {70001, 65536, 3},   {70001, 9, 4096},    {65536, 65536, SIZE_MAX},
    };
    for (const auto& c : cases)
    {
        const Bytes plain = Pattern(c.plain);
        Bytes cipher = EncryptOneShot(plain);
        auto stream = Decrypting(cipher, c.innerStep);
        EXPECT_EQ(plain, ReadAll(*stream, c.chunk))
            << c.plain << " bytes read in " << c.chunk << " from steps of " << c.innerStep;
        Bytes more(4);
        // Once the end is reached, further reads keep returning 0 instead of throwing or running
        // the final step again.
        EXPECT_EQ(0u, stream->Read(more.data(), more.size())) << "the end stays the end";
    }
}

TEST(CryptoStream, TruncatedCiphertextFailsInTheFinalStep)
{
    // 100 bytes encrypt to 104. Cutting 3 leaves 101, which is not a multiple of 8, and this
    // surfaces as the transform's argument error when the end is reached.
    Bytes cipher = EncryptOneShot(Pattern(100));
    cipher.resize(cipher.size() - 3);
    auto stream = Decrypting(cipher);
    Bytes buffer(16);
    auto error = Caught<CArgumentException>([&] { ReadAll(*stream, buffer.size()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(u"inputBufferSize", error->GetParamName());
    EXPECT_EQ(u"Invalid count. Must be a multiple of the block size.", error->GetRawMessage());
}

TEST(CryptoStream, WrongKeyFailsWithThePaddingStatus)
{
    Bytes cipher = EncryptOneShot(Pattern(300));
    // With the wrong key the ciphertext length is still valid. Only the padding check at the end
    // fails, raised as a Win32 exception with the data-error status.
    auto stream = Decrypting(cipher, SIZE_MAX, Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    auto error = Caught<QVWin32::CWin32Exception>([&] { ReadAll(*stream, 64); });
    ASSERT_TRUE(error);
    EXPECT_EQ(StatusDataError, error->GetCode());
}

TEST(CryptoStream, ConstructionChecks)
{
    Bytes bytes;
    auto transform = []
    {
        return CDes().CreateEncryptor(kKey, kIV);
    };
    auto closedStream = []
    {
        auto closed = std::make_unique<CReadWriteMemoryStream>();
        closed->Close();
        return closed;
    };
    {
        auto error = Caught<CArgumentNullException>([&] { CCryptoStream(nullptr, transform(), 0); });
        ASSERT_TRUE(error);
        EXPECT_EQ(u"stream", error->GetParamName());
    }
    {
        auto error = Caught<CArgumentNullException>(
            [&] { CCryptoStream(std::make_unique<CReadWriteMemoryStream>(), nullptr, 0); });
        ASSERT_TRUE(error);
        EXPECT_EQ(u"transform", error->GetParamName());
    }
    {
        // Mode 0 needs a readable inner stream and mode 1 a writeable one. A closed memory stream
        // is neither, and the read-only stream fails mode 1. Mode 2 is outside both modes and is
        // reported as Unknown.
        auto error = Caught<CArgumentException>([&] { CCryptoStream(closedStream(), transform(), 0); });
        ASSERT_TRUE(error);
        EXPECT_EQ(u"stream", error->GetParamName());
        EXPECT_EQ(u"Stream must be readable", error->GetRawMessage());
    }
    {
        auto error = Caught<CArgumentException>(
            [&]
            { CCryptoStream(std::make_unique<CReadOnlyRefMemoryStream>(bytes.data(), 0), transform(), 1); });
        ASSERT_TRUE(error);
        EXPECT_EQ(u"stream", error->GetParamName());
        EXPECT_EQ(u"Stream must be writeable", error->GetRawMessage());
    }
    {
        auto error = Caught<CArgumentOutOfRangeException>(
            [&] { CCryptoStream(std::make_unique<CReadWriteMemoryStream>(), transform(), 2); });
        ASSERT_TRUE(error);
        EXPECT_EQ(u"mode", error->GetParamName());
        EXPECT_EQ(u"Unknown", error->GetActualValue().value());
    }
}

TEST(CryptoStream, WrongDirectionAndUnsupportedOperations)
{
    Bytes source = EncryptOneShot(Pattern(8));
    auto reader = Decrypting(source);
    Bytes sink;
    auto writer = Encrypting(sink);
    Bytes buffer(8);
    // The capabilities report only the stream's direction; seeking is never offered.
    EXPECT_EQ(StreamCanRead, reader->GetCapabilities());
    EXPECT_EQ(StreamCanWrite, writer->GetCapabilities());

    auto write = Caught<CInvalidOperationException>([&] { reader->Write(buffer.data(), buffer.size()); });
    ASSERT_TRUE(write);
    EXPECT_EQ(u"Cannot write to the stream", write->GetMessage());
    auto read = Caught<CInvalidOperationException>([&] { writer->Read(buffer.data(), buffer.size()); });
    ASSERT_TRUE(read);
    EXPECT_EQ(u"Cannot read from the stream", read->GetMessage());

    // In either direction the stream offers no length, position, seeking or timeouts. Each of
    // these throws the not-supported exception.
    for (const std::function<void()>& unsupported :
         std::initializer_list<std::function<void()>>{
             [&] { reader->GetLength(); }, [&] { reader->GetPosition(); },
             [&] { reader->Seek(0, SeekBegin); }, [&] { reader->GetReadTimeout(); },
             [&] { writer->GetWriteTimeout(); }, [&] { reader->SetReadTimeout(1000); },
             [&]
             {
                 writer->SetWriteTimeout(1000);
             }})
    {
        EXPECT_TRUE(Caught<CNotSupportedException>(unsupported));
    }
}

TEST(CryptoStream, ClosedStreamRefusesEverythingButLeavesTheInnerStreamOpen)
{
    auto inner = std::make_unique<CReadWriteMemoryStream>();
    CReadWriteMemoryStream* innerView = inner.get();
    CCryptoStream stream(std::move(inner), CDes().CreateEncryptor(kKey, kIV), CryptoStreamModeWrite);
    const Bytes plain = Pattern(5);
    stream.Write(plain.data(), plain.size());
    stream.Close();
    // A second Close does nothing. The inner stream holds 8 bytes, which is 5 plaintext bytes plus
    // 3 of padding, and it can still report its length, so closing left it open.
    stream.Close();
    EXPECT_EQ(8u, innerView->GetLength()) << "one final block, written once";
    // After Close the stream reports no capabilities, and every operation fails with the
    // invalid-handle message.
    EXPECT_EQ(0u, stream.GetCapabilities());

    Bytes buffer(8);
    for (const std::function<void()>& operation :
         std::initializer_list<std::function<void()>>{[&] { stream.Read(buffer.data(), buffer.size()); },
                                                      [&] { stream.Write(buffer.data(), buffer.size()); },
                                                      [&] { stream.Flush(); },
                                                      [&]
                                                      {
                                                          stream.GetLength();
                                                      }})
    {
        auto error = Caught<CInvalidOperationException>(operation);
        ASSERT_TRUE(error);
        EXPECT_EQ(u"The handle is invalid", error->GetMessage());
    }
}

TEST(CryptoStream, ReaderClosesAfterReachingTheEnd)
{
    // Reaching the end runs the final step; closing must still close the stream.
    Bytes cipher = EncryptOneShot(Pattern(20));
    auto stream = Decrypting(cipher);
    EXPECT_EQ(Pattern(20), ReadAll(*stream, 64));
    stream->Close();
    EXPECT_EQ(0u, stream->GetCapabilities());
    Bytes buffer(8);
    // After Close, Read throws instead of returning 0 as it does at the end of the data.
    auto error = Caught<CInvalidOperationException>([&] { stream->Read(buffer.data(), buffer.size()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(u"The handle is invalid", error->GetMessage());
}

} // namespace
