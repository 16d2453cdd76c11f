/*
 * Tests the DES algorithm object and its CBC transforms: a standard known answer, padded lengths,
 * stepwise encryption and decryption, and the chain restarting after each final step. Bad buffer
 * sizes, and keys or IVs set through the setters, raise argument exceptions. Bad padding, and
 * parameters rejected by the cipher itself, raise a Win32 exception that carries a crypto status.
 * One test checks that DES comes from the library's own OpenSSL context and leaves the default
 * context without the legacy provider. The random number generator is covered at the end.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/Security/Cryptography/CDes.h"
#include "QVCore/Security/Cryptography/CRandomNumberGenerator.h"
#include "QVCore/Security/Cryptography/CryptoStatus.h"
#include "QVWin32/CWin32Exception.h"
#include "support/ByteData.h"
#include "support/CaughtException.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <functional>

using namespace QVCore;
using namespace QVCore::Security::Cryptography;
using QVTest::Caught;
using QVTest::DataOf;

namespace
{

using Bytes = std::vector<std::uint8_t>;

// The known-answer bytes below hold only for this key and IV.
const Bytes kKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
const Bytes kIV = {0x12, 0x34, 0x56, 0x78, 0x90, 0xab, 0xcd, 0xef};

// The string's bytes, with no terminator.
Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Each helper uses a fresh transform and one final step over the whole buffer.
Bytes Encrypt(const Bytes& key, const Bytes& iv, const Bytes& plain)
{
    auto encryptor = CDes().CreateEncryptor(key, iv);
    Bytes cipher;
    encryptor->TransformFinalBlock(cipher, DataOf(plain), plain.size());
    return cipher;
}

Bytes Decrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher)
{
    auto decryptor = CDes().CreateDecryptor(key, iv);
    Bytes plain;
    decryptor->TransformFinalBlock(plain, DataOf(cipher), cipher.size());
    return plain;
}

TEST(Des, KnownAnswerInCbcMode)
{
    // The CBC example of the DES modes-of-operation standard; a padding block follows.
    const Bytes cipher = Encrypt(kKey, kIV, Text("Now is the time for all "));
    const Bytes expected = {0xe5, 0xc7, 0xcd, 0xde, 0x87, 0x2b, 0xf2, 0x7c, 0x43, 0xe9, 0x34, 0x00,
                            0x8c, 0x38, 0x9c, 0x0f, 0x68, 0x37, 0x88, 0x49, 0x9a, 0x7c, 0x05, 0xf6};
    // 24 bytes of text are three whole blocks, so padding adds a full fourth block. Only the first
    // 24 bytes are compared with the published values.
    ASSERT_EQ(32u, cipher.size());
    EXPECT_EQ(expected, Bytes(cipher.begin(), cipher.begin() + 24));
    EXPECT_EQ(Text("Now is the time for all "), Decrypt(kKey, kIV, cipher));
}

TEST(Des, FinalEncryptionPadsToWholeBlocks)
{
    // The output is always the next multiple of 8 strictly above the input length: 7 bytes give 8,
    // but 8 bytes give 16 and 16 bytes give 24.
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 8}, {1, 8}, {7, 8}, {8, 16}, {13, 16}, {16, 24}};
    for (auto [plain, cipher] : cases)
    {
        const Bytes encrypted = Encrypt(kKey, kIV, Bytes(plain, 0x5a));
        EXPECT_EQ(cipher, encrypted.size()) << plain << " bytes";
        EXPECT_EQ(Bytes(plain, 0x5a), Decrypt(kKey, kIV, encrypted)) << plain << " bytes";
    }
}

TEST(Des, StepwiseTransformsChainAndHoldBackOneBlock)
{
    Bytes plain(40);
    for (std::size_t i = 0; i < plain.size(); ++i)
    {
        plain[i] = static_cast<std::uint8_t>(i * 7);
    }
    // 40 bytes of plaintext plus a full padding block make 48 bytes of ciphertext.
    const Bytes oneShot = Encrypt(kKey, kIV, plain);

    auto encryptor = CDes().CreateEncryptor(kKey, kIV);
    Bytes stepwise, output;
    // The encryptor emits every whole block as soon as it receives it, so 8 bytes in give 8 out
    // and 24 in give 24 out.
    encryptor->TransformBlock(output, plain.data(), 8);
    EXPECT_EQ(8u, output.size());
    stepwise.insert(stepwise.end(), output.begin(), output.end());
    encryptor->TransformBlock(output, plain.data() + 8, 24);
    EXPECT_EQ(24u, output.size());
    stepwise.insert(stepwise.end(), output.begin(), output.end());
    // The final 8 bytes come out as 16: the block and then the padding block. In total 8 + 24 + 16
    // = 48 bytes, matching the one-shot result.
    encryptor->TransformFinalBlock(output, plain.data() + 32, 8);
    stepwise.insert(stepwise.end(), output.begin(), output.end());
    EXPECT_EQ(oneShot, stepwise);

    // The decryptor keeps the last block back, so only the final step sees the padding.
    auto decryptor = CDes().CreateDecryptor(kKey, kIV);
    Bytes recovered;
    // Trace: 8 bytes in gives 0 out, and that block is held back. 24 bytes in releases the held 8
    // plus 16, and the last 8 are held. The next 8 bytes in release 8. The final step gets the
    // held block plus the padding block and strips the padding, leaving 8 bytes.
    decryptor->TransformBlock(output, oneShot.data(), 8);
    EXPECT_TRUE(output.empty());
    decryptor->TransformBlock(output, oneShot.data() + 8, 24);
    EXPECT_EQ(24u, output.size());
    recovered.insert(recovered.end(), output.begin(), output.end());
    decryptor->TransformBlock(output, oneShot.data() + 32, 8);
    EXPECT_EQ(8u, output.size());
    recovered.insert(recovered.end(), output.begin(), output.end());
    decryptor->TransformFinalBlock(output, oneShot.data() + 40, 8);
    EXPECT_EQ(8u, output.size());
    recovered.insert(recovered.end(), output.begin(), output.end());
    EXPECT_EQ(plain, recovered);
}

TEST(Des, FinalStepRestartsTheChainForTheNextMessage)
{
    const Bytes plain = Text("message one, message two");
    auto encryptor = CDes().CreateEncryptor(kKey, kIV);
    Bytes first, second;
    encryptor->TransformFinalBlock(first, plain.data(), plain.size());
    // The same encryptor, used twice, gives identical output, which shows that each final step
    // restarts the chain from the IV.
    encryptor->TransformFinalBlock(second, plain.data(), plain.size());
    EXPECT_EQ(first, second);

    // Also after a message that failed its padding check.
    auto decryptor = CDes().CreateDecryptor(kKey, kIV);
    Bytes corrupt = first;
    // Flipping the last byte breaks the padding. The failed step must not leave the decryptor
    // mid-chain, since the next call decrypts the intact message with it.
    corrupt.back() ^= 0xff;
    Bytes output;
    auto failed = Caught<QVWin32::CWin32Exception>(
        [&] { decryptor->TransformFinalBlock(output, corrupt.data(), corrupt.size()); });
    ASSERT_TRUE(failed);
    EXPECT_EQ(StatusDataError, failed->GetCode());
    decryptor->TransformFinalBlock(output, first.data(), first.size());
    EXPECT_EQ(plain, output);
}

TEST(Des, WrongKeyOrCorruptCiphertextFailsThePaddingCheck)
{
    const Bytes cipher = Encrypt(kKey, kIV, Text("a catalog table of some length"));
    Bytes wrongKey = kKey;
    wrongKey[0] ^= 0x10;
    Bytes corruptLastBlock = cipher;
    // A changed byte in the last block garbles that block's decryption and so its padding. A
    // changed key garbles every block.
    corruptLastBlock[corruptLastBlock.size() - 3] ^= 0x40;
    for (const auto& [key, data] : {std::pair{wrongKey, cipher}, std::pair{kKey, corruptLastBlock}})
    {
        auto error = Caught<QVWin32::CWin32Exception>([&] { Decrypt(key, kIV, data); });
        ASSERT_TRUE(error);
        EXPECT_EQ(StatusDataError, error->GetCode());
    }
}

TEST(Des, TransformArgumentChecks)
{
    auto encryptor = CDes().CreateEncryptor(kKey, kIV);
    auto decryptor = CDes().CreateDecryptor(kKey, kIV);
    const Bytes data(13);
    Bytes output;
    struct SCase
    {
        const char* what;
        std::function<void()> call;
        const char16_t* param;
    };
    // Each call has exactly one bad argument. A null buffer is refused even with size 0. Final
    // encryption pads any length, so it has no size case, while final decryption needs whole
    // blocks and refuses 13 bytes.
    const SCase cases[] = {
        {"encrypt null", [&] { encryptor->TransformBlock(output, nullptr, 8); }, u"inputBuffer"},
        {"encrypt final null", [&] { encryptor->TransformFinalBlock(output, nullptr, 0); }, u"inputBuffer"},
        {"encrypt 0", [&] { encryptor->TransformBlock(output, data.data(), 0); }, u"inputBufferSize"},
        {"encrypt 13", [&] { encryptor->TransformBlock(output, data.data(), 13); }, u"inputBufferSize"},
        {"decrypt null", [&] { decryptor->TransformBlock(output, nullptr, 8); }, u"inputBuffer"},
        {"decrypt 0", [&] { decryptor->TransformBlock(output, data.data(), 0); }, u"inputBufferSize"},
        {"decrypt 12", [&] { decryptor->TransformBlock(output, data.data(), 12); }, u"inputBufferSize"},
        {"decrypt final 13", [&] { decryptor->TransformFinalBlock(output, data.data(), 13); },
         u"inputBufferSize"},
    };
    for (const auto& c : cases)
    {
        auto error = Caught<CArgumentException>(c.call);
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(c.param, error->GetParamName()) << c.what;
        // Only the size errors share this message; for null buffers just the parameter name is
        // checked.
        if (std::u16string(c.param) == u"inputBufferSize")
        {
            EXPECT_EQ(u"Invalid count. Must be a multiple of the block size.", error->GetRawMessage())
                << c.what;
        }
    }
}

TEST(Des, KeyAndIVChecks)
{
    CDes des;
    // Both sizes are in bits: 64 bits are the 8 bytes of the key and of the block.
    EXPECT_EQ(64u, des.GetKeySize());
    EXPECT_EQ(64u, des.GetBlockSize());
    for (std::size_t length : {7u, 9u, 16u})
    {
        auto error = Caught<CArgumentException>([&] { des.SetKey(Bytes(length, 1)); });
        ASSERT_TRUE(error) << length;
        EXPECT_EQ(u"key", error->GetParamName());
        EXPECT_EQ(u"Invalid key size", error->GetRawMessage());
    }
    // The empty key is checked for its parameter name only.
    auto emptyKey = Caught<CArgumentException>([&] { des.SetKey({}); });
    ASSERT_TRUE(emptyKey);
    EXPECT_EQ(u"key", emptyKey->GetParamName());
    for (std::size_t length : {0u, 7u, 16u})
    {
        auto error = Caught<CArgumentException>([&] { des.SetIV(Bytes(length, 1)); });
        ASSERT_TRUE(error) << length;
        EXPECT_EQ(u"iv", error->GetParamName());
    }
    des.SetKey(kKey);
    des.SetIV(kIV);
    EXPECT_EQ(kKey, des.GetKey());
    EXPECT_EQ(kIV, des.GetIV());

    // Key and IV handed straight to the transform are checked by the cipher.
    auto shortKey = Caught<QVWin32::CWin32Exception>([&] { des.CreateEncryptor(Bytes(7, 1), kIV); });
    ASSERT_TRUE(shortKey);
    EXPECT_EQ(StatusInvalidParameter, shortKey->GetCode());
    auto longIV = Caught<QVWin32::CWin32Exception>([&] { des.CreateDecryptor(kKey, Bytes(16, 1)); });
    ASSERT_TRUE(longIV);
    EXPECT_EQ(StatusInvalidParameter, longIV->GetCode());
}

TEST(Des, GeneratedKeyAndIVAreRandomAndStable)
{
    CDes first, second;
    // Each instance has its own generated key and IV, and repeated Get calls return the same
    // bytes.
    const Bytes iv = first.GetIV();
    EXPECT_EQ(8u, iv.size());
    EXPECT_EQ(iv, first.GetIV());
    EXPECT_NE(iv, second.GetIV());
    const Bytes key = first.GetKey();
    EXPECT_EQ(8u, key.size());
    EXPECT_EQ(key, first.GetKey());
    EXPECT_NE(key, second.GetKey());

    // The parameterless factories use them, and the transform outlives the algorithm.
    std::unique_ptr<ICryptoTransform> encryptor = first.CreateEncryptor();
    std::unique_ptr<ICryptoTransform> decryptor = first.CreateDecryptor();
    const Bytes plain = Text("generated");
    Bytes cipher, recovered;
    encryptor->TransformFinalBlock(cipher, plain.data(), plain.size());
    // The result equals encryption with the explicit key and IV, which shows that the
    // parameterless factory used this instance's pair.
    EXPECT_EQ(Encrypt(key, iv, plain), cipher);
    decryptor->TransformFinalBlock(recovered, cipher.data(), cipher.size());
    EXPECT_EQ(plain, recovered);
}

TEST(Des, HostDefaultContextStaysWithoutLegacyProvider)
{
    // Encrypting first makes sure the library has already set up DES before the default context is
    // inspected.
    Encrypt(kKey, kIV, Text("uses DES through our own context"));
    // A null library context means OpenSSL's default context. A null fetch result shows that DES
    // was not made available there.
    EVP_CIPHER* des = EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
    EXPECT_EQ(nullptr, des) << "DES became available in the default library context";
    EVP_CIPHER_free(des);
    EXPECT_EQ(0, OSSL_PROVIDER_available(nullptr, "legacy"));
}

TEST(RandomNumberGenerator, FillsAndChecksArguments)
{
    CRandomNumberGenerator generator;
    Bytes first(32), second(32);
    generator.GetBytes(first.data(), first.size());
    generator.GetBytes(second.data(), second.size());
    // Two 32-byte fills must differ, and neither may be all zeros.
    EXPECT_NE(first, second);
    EXPECT_NE(Bytes(32), first);

    auto empty = Caught<CArgumentException>([&] { generator.GetBytes(first.data(), 0); });
    ASSERT_TRUE(empty);
    EXPECT_EQ(u"dataSize", empty->GetParamName());
    EXPECT_EQ(u"Cannot be empty", empty->GetRawMessage());
    auto null = Caught<CArgumentNullException>([&] { generator.GetBytes(nullptr, 4); });
    ASSERT_TRUE(null);
    EXPECT_EQ(u"data", null->GetParamName());
}

} // namespace
