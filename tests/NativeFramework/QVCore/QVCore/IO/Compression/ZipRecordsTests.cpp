#include "QVCore/IO/Compression/ZipRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

using namespace QVCore::IO::Compression;

namespace
{

// A record's signature followed by distinct bytes, and one byte more (a name would follow). Every
// prefix shorter than the record fails to parse; the whole record parses and serializes back to
// the same bytes, so no field was skipped or read from elsewhere.
template <class TRecord>
void ExpectOnlyWholeRecordsParse()
{
    SCOPED_TRACE(TRecord::kSize);
    std::array<std::uint8_t, TRecord::kSize + 1> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        bytes[i] = static_cast<std::uint8_t>(i < 4 ? TRecord::kSignature >> (8 * i) : i);
    }
    for (std::size_t length = 0; length < TRecord::kSize; ++length)
    {
        TRecord parsed;
        EXPECT_FALSE(parsed.Parse(std::span(bytes).first(length))) << length << " bytes";
    }
    TRecord parsed;
    ASSERT_TRUE(parsed.Parse(bytes));
    std::array<std::uint8_t, TRecord::kSize> again{};
    parsed.Serialize(again);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), bytes.begin()));
    bytes[0] ^= 1;
    EXPECT_FALSE(parsed.Parse(bytes)) << "wrong signature";
}

} // namespace

TEST(ZipRecordsTests, RecordsParseOnlyFromBytesThatHoldThemWhole)
{
    ExpectOnlyWholeRecordsParse<CEndOfCentralDirectoryRecord>();
    ExpectOnlyWholeRecordsParse<CCentralDirectoryFileHeader>();
    ExpectOnlyWholeRecordsParse<CLocalFileHeader>();
}
