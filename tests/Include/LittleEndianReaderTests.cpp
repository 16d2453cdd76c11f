/*
 * Checks the bounds rules of CLittleEndianReader and CLittleEndianCursor against the 16 counting
 * bytes. Fields of 1, 2, 4 and 8 bytes read least significant byte first, and a field fits only
 * when it ends at or before the last byte. Offsets near SIZE_MAX are refused rather than wrapped,
 * and sub-ranges read from their own start. A cursor stays failed once one read or skip does not
 * fit.
 */
#include "Include/LittleEndianReader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>

using QVPackager::CLittleEndianCursor;
using QVPackager::CLittleEndianReader;

namespace
{

// 0x01 .. 0x10: any field read from it shows its offset and byte order in its value.
constexpr std::array<std::uint8_t, 16> kCounting = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Expected value of a read of `width` bytes at `offset`, or nullopt where the field runs past the
// end.
struct SWidthCase
{
    std::size_t width;
    std::size_t offset;
    std::optional<std::uint64_t> expected;
};

std::optional<std::uint64_t> ReadWidth(const CLittleEndianReader& reader, std::size_t width,
                                       std::size_t offset)
{
    // Widens whichever optional the width's reader returns to one of uint64, keeping nullopt, so
    // every width compares against one expected type.
    const auto widen = [](auto value) -> std::optional<std::uint64_t>
    {
        return value ? std::optional<std::uint64_t>(*value) : std::nullopt;
    };
    switch (width)
    {
    case 1:
        return widen(reader.U8(offset));
    case 2:
        return widen(reader.U16(offset));
    case 4:
        return widen(reader.U32(offset));
    default:
        return widen(reader.U64(offset));
    }
}

} // namespace

TEST(LittleEndianReaderTests, EachWidthReadsUpToTheLastByteAndNotOnePast)
{
    const CLittleEndianReader reader(kCounting);
    // A field of width w is readable at offset 16 - w and not at 17 - w. For example, 4 bytes at
    // offset 3 are 04 05 06 07, read as 0x07060504.
    const SWidthCase cases[] = {
        {1, 0, 0x01},
        {1, 15, 0x10},
        {1, 16, std::nullopt},
        {2, 0, 0x0201},
        {2, 14, 0x100F},
        {2, 15, std::nullopt},
        {4, 3, 0x07060504},
        {4, 12, 0x100F0E0D},
        {4, 13, std::nullopt},
        {8, 0, 0x0807060504030201},
        {8, 8, 0x100F0E0D0C0B0A09},
        {8, 9, std::nullopt},
        // Offsets near the top of the range must not wrap round to the start of the bytes.
        {1, SIZE_MAX, std::nullopt},
        {2, SIZE_MAX - 1, std::nullopt},
        {4, SIZE_MAX - 3, std::nullopt},
        {8, SIZE_MAX - 7, std::nullopt},
        {8, SIZE_MAX, std::nullopt},
    };
    for (const SWidthCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " at " << c.offset);
        EXPECT_EQ(c.expected, ReadWidth(reader, c.width, c.offset));
    }
}

TEST(LittleEndianReaderTests, EmptyBytesHoldNoFieldButAnEmptyRange)
{
    const CLittleEndianReader empty;
    for (const std::size_t width : {1u, 2u, 4u, 8u})
    {
        EXPECT_EQ(std::nullopt, ReadWidth(empty, width, 0)) << width;
    }
    // An empty range at offset 0 exists even in no bytes, while one at offset 1 starts past the
    // end.
    ASSERT_TRUE(empty.Bytes(0, 0));
    EXPECT_TRUE(empty.Bytes(0, 0)->empty());
    EXPECT_FALSE(empty.Bytes(1, 0));
    EXPECT_FALSE(empty.Equals(0, "M"));
    EXPECT_TRUE(empty.Equals(0, ""));
}

TEST(LittleEndianReaderTests, SubRangesAreCheckedAndReadFromTheirOwnStart)
{
    const CLittleEndianReader reader(kCounting);
    // Covers bytes 5 to 12 of kCounting, so U16(0) reads 05 06 and U32(4) reads 09 to 0C.
    const auto sub = reader.Sub(4, 8);
    ASSERT_TRUE(sub);
    EXPECT_EQ(8u, sub->Size());
    EXPECT_EQ(0x0605u, sub->U16(0));
    EXPECT_EQ(0x0C0B0A09u, sub->U32(4));
    EXPECT_FALSE(sub->U32(5)); // inside the whole bytes, past the sub-range
    // An empty range at the very end is allowed; Sub(8, 9) would end at 17, one past the 16 bytes.
    EXPECT_TRUE(reader.Bytes(16, 0));
    EXPECT_FALSE(reader.Bytes(15, 2));
    EXPECT_FALSE(reader.Sub(8, 9));
    EXPECT_FALSE(reader.Bytes(1, SIZE_MAX));
    EXPECT_FALSE(reader.Bytes(SIZE_MAX, 2));
    EXPECT_FALSE(reader.Sub(SIZE_MAX - 1, 4));
    EXPECT_TRUE(reader.Equals(14, "\x0F\x10"));
    EXPECT_FALSE(reader.Equals(15, "\x10\x11"));
}

TEST(LittleEndianReaderTests, CursorStaysFailedAfterAFieldThatDoesNotFit)
{
    // Seven bytes: a 4-byte and a 2-byte read take six, leaving one.
    CLittleEndianCursor cursor{std::span(kCounting).first(7)};
    std::uint32_t first = 0;
    std::uint16_t second = 0;
    std::uint16_t third = 0xAAAA;
    std::uint8_t fourth = 0xBB;
    EXPECT_TRUE(cursor.Read(first));
    EXPECT_TRUE(cursor.Read(second));
    EXPECT_EQ(6u, cursor.Position());
    EXPECT_FALSE(cursor.Read(third));  // one byte left
    EXPECT_FALSE(cursor.Read(fourth)); // would fit, but the record is already broken
    EXPECT_FALSE(cursor.Ok());
    EXPECT_EQ(0x04030201u, first);
    EXPECT_EQ(0x0605u, second);
    // A failed read leaves its target and the position as they were.
    EXPECT_EQ(0xAAAAu, third);
    EXPECT_EQ(0xBBu, fourth);
    EXPECT_EQ(6u, cursor.Position());

    CLittleEndianCursor skipping(kCounting);
    EXPECT_TRUE(skipping.Skip(15));
    EXPECT_FALSE(skipping.Bytes(2));
    // Fails only because Bytes(2) already broke the cursor; skipping nothing would otherwise fit.
    EXPECT_FALSE(skipping.Skip(0));

    CLittleEndianCursor huge(kCounting);
    EXPECT_TRUE(huge.Skip(1));
    EXPECT_FALSE(huge.Skip(SIZE_MAX));
}
