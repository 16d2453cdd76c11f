#include "QVDeployment/PackageBuilder/CBackgroundHash.h"

#include "Opc/Digests.h"
#include "Opc/OpcNames.h"
#include "QVCore/CExceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace
{

using QVDeployment::CBackgroundHash;

struct SBlocksCase
{
    const char16_t* algorithm;
    const char16_t* digestMethod;
    std::vector<std::size_t> lengths;
};

// The blocks come from two buffers used in turn, as a reader fills them: each buffer is refilled as
// soon as the Hash after it returns, so a block still being hashed then would change the digest.
TEST(CBackgroundHashTests, BlocksFromTwoBuffersInTurnGiveTheDigestOfTheWholeMessage)
{
    const std::vector<SBlocksCase> cases = {
        {u"SHA256", Opc::Names::Sha256DigestMethod, {}},
        {u"SHA256", Opc::Names::Sha256DigestMethod, {1}},
        {u"SHA256", Opc::Names::Sha256DigestMethod, {64, 64, 64}},
        {u"SHA256", Opc::Names::Sha256DigestMethod, {3, 1 << 20, 0, 5, 777777, 1 << 20, 1}},
        {u"SHA1", Opc::Names::Sha1DigestMethod, {1 << 20, 1 << 20, 63}},
    };
    for (const SBlocksCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.lengths.size() << " blocks");
        std::vector<std::uint8_t> message;
        for (std::size_t length : c.lengths)
        {
            for (std::size_t i = 0; i < length; ++i)
            {
                message.push_back(static_cast<std::uint8_t>(message.size() * 7 + (message.size() >> 11)));
            }
        }
        std::array<std::vector<std::uint8_t>, 2> buffers;
        std::size_t next = 0;
        auto from = message.begin();
        CBackgroundHash hash(c.algorithm);
        for (std::size_t length : c.lengths)
        {
            std::vector<std::uint8_t>& buffer = buffers[next];
            buffer.assign(from, from + static_cast<std::ptrdiff_t>(length));
            from += static_cast<std::ptrdiff_t>(length);
            hash.Hash(buffer.data(), buffer.size());
            next ^= 1;
            // The block before is done with: scribble over it at once.
            std::fill(buffers[next].begin(), buffers[next].end(), std::uint8_t{0xA5});
        }
        EXPECT_EQ(hash.Finish(), Opc::ComputeDigest(c.digestMethod, message));
    }
}

// The digest fails on its own thread; the caller hears of it at its next call.
TEST(CBackgroundHashTests, FailureOnTheHashThreadIsRaisedByTheNextCall)
{
    const std::vector<std::uint8_t> block(4096, 1);
    CBackgroundHash hash(u"SHA256");
    hash.Hash(block.data(), block.size());
    EXPECT_EQ(hash.Finish().size(), 32u);
    // A finalised digest takes no more data.
    hash.Hash(block.data(), block.size());
    EXPECT_THROW(hash.Finish(), QVCore::CInvalidOperationException);
    EXPECT_THROW(hash.Hash(block.data(), block.size()), QVCore::CInvalidOperationException);
}

} // namespace
