#include "QVCore/CDateTime.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CGuid.h"
#include "QVCore/CReproducibleRun.h"
#include "QVCore/Security/Cryptography/CRandomNumberGenerator.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

using QVCore::CDateTime;
using QVCore::CGuid;
using QVCore::CReproducibleRun;

namespace
{

const CDateTime kFixed(2026, 1, 2, 3, 4, 6, 0, QVCore::EDateTimeKind::Utc);

// What a run draws: the clock twice, two identifiers and 20 random bytes (not a multiple of the
// sequence's block).
struct SDraws
{
    CDateTime first, second;
    CGuid guid1, guid2;
    std::array<std::uint8_t, 20> random{};
};

SDraws Draw()
{
    SDraws draws;
    draws.first = CDateTime::UtcNow();
    draws.guid1 = CGuid::NewGuid();
    QVCore::Security::Cryptography::CRandomNumberGenerator().GetBytes(draws.random.data(),
                                                                      draws.random.size());
    draws.guid2 = CGuid::NewGuid();
    draws.second = CDateTime::UtcNow();
    return draws;
}

SDraws DrawIn(std::uint64_t seed)
{
    const CReproducibleRun run(kFixed, seed);
    return Draw();
}

TEST(CReproducibleRun, TheSameSeedDrawsTheSameClockIdentifiersAndBytes)
{
    const SDraws a = DrawIn(42);
    const SDraws b = DrawIn(42);
    const SDraws other = DrawIn(43);

    EXPECT_EQ(kFixed, a.first);
    EXPECT_EQ(kFixed, a.second);
    EXPECT_EQ(QVCore::EDateTimeKind::Utc, a.first.Kind());
    EXPECT_EQ(a.guid1, b.guid1);
    EXPECT_EQ(a.guid2, b.guid2);
    EXPECT_EQ(a.random, b.random);
    EXPECT_NE(a.guid1, a.guid2);
    EXPECT_NE(a.guid1, other.guid1);
    EXPECT_NE(a.random, other.random);
    // Still version 4 identifiers of the RFC 4122 variant.
    EXPECT_EQ(u'4', a.guid1.ToString()[14]);
    EXPECT_NE(std::u16string::npos, std::u16string(u"89ab").find(a.guid1.ToString()[19]));
}

TEST(CReproducibleRun, TheSystemSourcesComeBackWhenTheRunEnds)
{
    const SDraws inside = DrawIn(42);
    const SDraws after = Draw();
    EXPECT_LT(kFixed, after.first); // the fixed time lies in the past
    EXPECT_NE(inside.guid1, after.guid1);
    EXPECT_NE(inside.random, after.random);
}

TEST(CReproducibleRun, OneAtATime)
{
    const CReproducibleRun run(kFixed, 1);
    EXPECT_THROW(CReproducibleRun(kFixed, 2), QVCore::CInvalidOperationException);
    EXPECT_EQ(kFixed, CDateTime::UtcNow());
}

} // namespace
