/*
 * Tests CConvert's hex and base 64 text conversions and its integer parsing. Both decoders throw
 * CFormatException with one fixed message for any malformed text, and CArgumentNullException for
 * null input. The integer readers follow C library conventions: leading whitespace and a sign are
 * allowed, and out-of-range values saturate. Anything after the digits makes the call throw
 * CArgumentException naming the value parameter.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/CConvert.h"
#include "QVCore/CExceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using QVCore::CConvert;
using Bytes = std::vector<std::uint8_t>;

namespace
{

// Runs the hex or base 64 decoder on text that must be refused and checks the exact message;
// ADD_FAILURE lets the calling loop go on to the next input.
void ExpectFormatError(const char16_t* text, bool base64, const char16_t* expectedMessage)
{
    try
    {
        base64 ? CConvert::FromBase64String(text) : CConvert::FromHexString(text);
        ADD_FAILURE() << "accepted " << std::u16string(text).size() << " characters";
    }
    catch (const QVCore::CFormatException& e)
    {
        EXPECT_EQ(std::u16string(expectedMessage), e.GetMessage());
    }
}

TEST(CConvertHex, RoundTripsAndRejectsMalformedText)
{
    const Bytes data{0x00, 0x0A, 0x1B, 0xFF};
    // Hex output is uppercase, two digits per byte.
    EXPECT_EQ(u"000A1BFF", CConvert::ToHexString(data.data(), data.size()));
    // Input hex digits may be either case.
    EXPECT_EQ(data, CConvert::FromHexString(u"000a1BfF"));
    EXPECT_EQ((Bytes{0x0A, 0x1B}), CConvert::FromHexString(u"0a1B"));
    EXPECT_EQ(Bytes{}, CConvert::FromHexString(u""));
    // Refused inputs: odd length, a non-hex digit, whitespace, a single digit, and a sign.
    for (const char16_t* bad : {u"0A1", u"0G", u"0 ", u"A", u"-1"})
    {
        ExpectFormatError(bad, false, u"Invalid base 16 string");
    }
    EXPECT_THROW(CConvert::ToHexString(nullptr, 0), QVCore::CArgumentNullException);
    EXPECT_THROW(CConvert::FromHexString(nullptr), QVCore::CArgumentNullException);
}

TEST(CConvertBase64, EncodesWithOptionalLineBreaks)
{
    const std::string text = "Man";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // Three bytes make four characters; one byte is padded with two equals signs and two bytes
    // with one.
    EXPECT_EQ(u"TWFu", CConvert::ToBase64String(bytes, 3));
    EXPECT_EQ(u"TQ==", CConvert::ToBase64String(bytes, 1));
    EXPECT_EQ(u"TWE=", CConvert::ToBase64String(bytes, 2));
    EXPECT_EQ(u"", CConvert::ToBase64String(bytes, 0, true));

    // 57 bytes fill exactly one 76-character line: no break unless more follows.
    const Bytes line(57, 0xFF);
    const std::u16string oneLine = CConvert::ToBase64String(line.data(), line.size(), true);
    EXPECT_EQ(76u, oneLine.size());
    EXPECT_EQ(std::u16string::npos, oneLine.find(u'\r'));
    const Bytes more(58, 0xFF);
    const std::u16string twoLines = CConvert::ToBase64String(more.data(), more.size(), true);
    // The 58th byte, 0xFF, starts a new line after CR LF and encodes alone as /w==.
    EXPECT_EQ(oneLine + u"\r\n/w==", twoLines);
    // The decoder skips the CR LF inside the text.
    EXPECT_EQ(more, CConvert::FromBase64String(twoLines.c_str()));
    EXPECT_THROW(CConvert::ToBase64String(nullptr, 0), QVCore::CArgumentNullException);
}

TEST(CConvertBase64, DecodesGroupsAndRejectsMalformedText)
{
    struct SCase
    {
        const char16_t* text;
        Bytes expected;
    };
    // Spaces, tabs and line breaks anywhere are skipped, and + and / are the two extra alphabet
    // characters.
    const SCase good[] = {
        {u"QQ==", Bytes{0x41}},
        {u"QUI=", Bytes{0x41, 0x42}},
        {u"QUJD", Bytes{0x41, 0x42, 0x43}},
        {u" Q U\tJ\r\nD ", Bytes{0x41, 0x42, 0x43}},
        {u"QUJDQQ==", Bytes{0x41, 0x42, 0x43, 0x41}},
        {u"", Bytes{}},
        {u"+/+/", Bytes{0xFB, 0xFF, 0xBF}},
    };
    for (const auto& c : good)
    {
        EXPECT_EQ(c.expected, CConvert::FromBase64String(c.text));
    }
    // Refused inputs: incomplete groups, padding in the middle or followed by more data, three
    // padding signs, characters outside the alphabet, and vertical tab, which is not treated as
    // skippable whitespace.
    for (const char16_t* bad : {u"QQ=", u"QQ", u"Q", u"QUJDQ", u"QQ==QQ==", u"Q===", u"=QQQ", u"QQ=Q",
                                u"QU-D", u"QUJ\u00e9", u"QUJ\vD", u"QQ==Q"})
    {
        ExpectFormatError(bad, true, u"Invalid base 64 string");
    }
    EXPECT_THROW(CConvert::FromBase64String(nullptr), QVCore::CArgumentNullException);
}

TEST(CConvertIntegers, ReadLikeTheCLibraryAndRejectTrailingCharacters)
{
    EXPECT_EQ(42, CConvert::ToInt32(u" 42"));
    EXPECT_EQ(-42, CConvert::ToInt32(u"\t-42"));
    EXPECT_EQ(42, CConvert::ToInt32(u"+42"));
    // Values beyond the range saturate: 2147483648 reads as INT32_MAX, and any larger negative
    // text reads as INT32_MIN.
    EXPECT_EQ(2147483647, CConvert::ToInt32(u"2147483648"));
    EXPECT_EQ(-2147483647 - 1, CConvert::ToInt32(u"-2147483648"));
    EXPECT_EQ(-2147483647 - 1, CConvert::ToInt32(u"-99999999999999999999999"));
    EXPECT_EQ(4294967295u, CConvert::ToUInt32(u"4294967295"));
    EXPECT_EQ(4294967295u, CConvert::ToUInt32(u"4294967296"));
    // For unsigned targets a minus sign negates the magnitude modulo 2^32, as strtoul does, so -1
    // gives 4294967295 and -4294967295 gives 1.
    EXPECT_EQ(4294967295u, CConvert::ToUInt32(u"-1"));
    EXPECT_EQ(1u, CConvert::ToUInt32(u"-4294967295"));
    // ToUInt64 saturates at 2^64 - 1 and keeps values wider than 32 bits, such as 5000000000.
    EXPECT_EQ(18446744073709551615ull, CConvert::ToUInt64(u"18446744073709551615"));
    EXPECT_EQ(18446744073709551615ull, CConvert::ToUInt64(u"99999999999999999999"));
    EXPECT_EQ(5000000000ull, CConvert::ToUInt64(u"5000000000"));

    // All three readers refuse each of these: trailing space or letters, a bare sign or a lone
    // space, a hex prefix, and a trailing non-breaking space.
    for (const char16_t* bad : {u"42 ", u"4x", u" ", u"+", u"-", u"x1", u"0x10", u"1\u00a0"})
    {
        try
        {
            CConvert::ToInt32(bad);
            ADD_FAILURE() << "accepted trailing characters";
        }
        catch (const QVCore::CArgumentException& e)
        {
            EXPECT_EQ(u"value", e.GetParamName());
            // The message quotes the whole input text.
            EXPECT_EQ(u"Invalid integer number string '" + std::u16string(bad) + u"'", e.GetRawMessage());
        }
        EXPECT_THROW(CConvert::ToUInt32(bad), QVCore::CArgumentException);
        EXPECT_THROW(CConvert::ToUInt64(bad), QVCore::CArgumentException);
    }
    try
    {
        // Empty text gets its own message, unlike a lone space, which fails as an invalid integer
        // string.
        CConvert::ToUInt32(u"");
        FAIL() << "empty text accepted";
    }
    catch (const QVCore::CArgumentException& e)
    {
        EXPECT_EQ(u"value", e.GetParamName());
        EXPECT_EQ(u"Cannot be empty", e.GetRawMessage());
    }
    EXPECT_THROW(CConvert::ToInt32(nullptr), QVCore::CArgumentNullException);
}

} // namespace
