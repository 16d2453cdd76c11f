/*
 * Runs one parameterised suite over SHA-1 and SHA-256. It checks the digests of the empty message
 * and of "abc" against known values, hashing in pieces against one shot and against OpenSSL's own
 * EVP digest, the errors raised after finalising, and the handling of null input. A last test
 * checks that an unknown algorithm name fails with the not-found status.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/Security/Cryptography/CSha1.h"
#include "QVCore/Security/Cryptography/CSha256.h"
#include "QVCore/Security/Cryptography/CryptoStatus.h"
#include "QVWin32/CWin32Exception.h"
#include "support/ByteData.h"
#include "support/CaughtException.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <functional>
#include <memory>
#include <random>

using namespace QVCore;
using namespace QVCore::Security::Cryptography;
using QVTest::Caught;
using QVTest::Hex;

namespace
{

// The name doubles as the test-name suffix and as the OpenSSL digest name looked up for
// comparison. The two hex strings are the expected digests of the empty message and of "abc".
struct SAlgorithm
{
    const char* name;
    std::function<std::unique_ptr<CHashAlgorithm>()> make;
    const char* emptyDigest;
    const char* abcDigest;
};

const SAlgorithm kAlgorithms[] = {
    {"SHA1", [] { return std::make_unique<CSha1>(); }, "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"SHA256", [] { return std::make_unique<CSha256>(); },
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
};

class HashAlgorithm : public ::testing::TestWithParam<SAlgorithm>
{
};

TEST_P(HashAlgorithm, EmptyMessageDigest)
{
    auto hash = GetParam().make();
    std::vector<std::uint8_t> digest;
    hash->TransformFinalBlock(digest, nullptr, 0);
    EXPECT_EQ(GetParam().emptyDigest, Hex(digest));
    EXPECT_EQ(digest.size(), hash->GetDigestSize());
}

TEST_P(HashAlgorithm, BlockWiseEqualsOneShot)
{
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    // The output starts out non-empty, to show that TransformBlock clears it rather than leaving
    // stale bytes.
    std::vector<std::uint8_t> output{1, 2, 3};
    std::vector<std::uint8_t> blockWise;
    auto first = GetParam().make();
    first->TransformBlock(output, abc, 1);
    EXPECT_TRUE(output.empty()) << "a hash passes nothing through";
    first->TransformFinalBlock(blockWise, abc + 1, 2);

    std::vector<std::uint8_t> oneShot;
    GetParam().make()->TransformFinalBlock(oneShot, abc, 3);
    EXPECT_EQ(GetParam().abcDigest, Hex(oneShot));
    EXPECT_EQ(oneShot, blockWise);

    // Many uneven pieces of a larger message against OpenSSL's one-shot digest.
    std::vector<std::uint8_t> message(100000);
    std::mt19937 random(7);
    for (auto& b : message)
    {
        b = static_cast<std::uint8_t>(random());
    }
    auto pieces = GetParam().make();
    std::size_t offset = 0;
    // The steps run 1, 4, 13, 40, 121 and onward, wrapped modulo 4097. The loop stops once the
    // bytes left are no more than the next step, and those remaining bytes go to the final step.
    for (std::size_t step = 1; offset + step < message.size(); offset += step, step = step * 3 % 4097 + 1)
    {
        pieces->TransformBlock(output, message.data() + offset, step);
    }
    std::vector<std::uint8_t> piecewise;
    pieces->TransformFinalBlock(piecewise, message.data() + offset, message.size() - offset);
    // The buffer is sized for the largest digest and then trimmed to the length OpenSSL reports.
    std::vector<std::uint8_t> expected(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    ASSERT_EQ(1, EVP_Digest(message.data(), message.size(), expected.data(), &length,
                            EVP_get_digestbyname(GetParam().name), nullptr));
    expected.resize(length);
    EXPECT_EQ(expected, piecewise);
}

TEST_P(HashAlgorithm, StateErrorsAfterFinalising)
{
    auto hash = GetParam().make();
    std::vector<std::uint8_t> digest;
    const std::uint8_t byte = 0;
    hash->TransformFinalBlock(digest, &byte, 1);

    // A second final step and any further data are both refused, each with its own message.
    auto again = Caught<CInvalidOperationException>([&] { hash->TransformFinalBlock(digest, nullptr, 0); });
    ASSERT_TRUE(again);
    EXPECT_EQ(u"The digest is already finalized", again->GetMessage());

    auto more = Caught<CInvalidOperationException>([&] { hash->TransformBlock(digest, &byte, 1); });
    ASSERT_TRUE(more);
    EXPECT_EQ(u"The digest is finalized, cannot add more data", more->GetMessage());
}

TEST_P(HashAlgorithm, NullInputIsRefusedOnlyByTransformBlock)
{
    auto hash = GetParam().make();
    std::vector<std::uint8_t> output;
    // TransformBlock refuses a null buffer even with size 0, while the final step takes null with
    // size 0 as the empty message.
    auto refused = Caught<CArgumentNullException>([&] { hash->TransformBlock(output, nullptr, 0); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(u"inputBuffer", refused->GetParamName());

    hash->TransformFinalBlock(output, nullptr, 0);
    EXPECT_EQ(GetParam().emptyDigest, Hex(output));
}

INSTANTIATE_TEST_SUITE_P(Algorithms, HashAlgorithm, ::testing::ValuesIn(kAlgorithms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HashAlgorithmProvider, UnknownAlgorithmRaisesNotFound)
{
    // The unknown name already fails in the constructor.
    auto error = Caught<QVWin32::CWin32Exception>([] { CHashAlgorithm hash(u"NO-SUCH-HASH"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(StatusNotFound, error->GetCode());
}

} // namespace
