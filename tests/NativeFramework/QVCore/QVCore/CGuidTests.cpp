#include "QVCore/CArgumentException.h"
#include "QVCore/CGuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using QVCore::CGuid;

namespace
{

const GUID kSample = {0x01234567u, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

TEST(CGuid, FormatsEveryLetterInEitherCase)
{
    const CGuid guid(kSample);
    struct SCase
    {
        const char16_t* format;
        const char16_t* expected;
    };
    const SCase cases[] = {
        {nullptr, u"01234567-89ab-cdef-0123-456789abcdef"}, {u"", u"01234567-89ab-cdef-0123-456789abcdef"},
        {u"D", u"01234567-89ab-cdef-0123-456789abcdef"},    {u"n", u"0123456789abcdef0123456789abcdef"},
        {u"N", u"0123456789abcdef0123456789abcdef"},        {u"b", u"{01234567-89ab-cdef-0123-456789abcdef}"},
        {u"P", u"(01234567-89ab-cdef-0123-456789abcdef)"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(std::u16string(c.expected), guid.ToString(c.format));
    }
    for (const char16_t* bad : {u"X", u"DD", u"x"})
    {
        try
        {
            guid.ToString(bad);
            ADD_FAILURE() << "format accepted";
        }
        catch (const QVCore::CArgumentOutOfRangeException& e)
        {
            EXPECT_EQ(u"format", e.GetParamName());
            EXPECT_EQ(std::u16string(bad), e.GetActualValue().value_or(u"<none>"));
        }
    }
}

TEST(CGuid, ParsesTheHyphenatedFormWithTheBraceRule)
{
    const CGuid expected(kSample);
    for (const char16_t* text :
         {u"01234567-89ab-cdef-0123-456789abcdef", u"01234567-89AB-CDEF-0123-456789ABCDEF",
          u"{01234567-89ab-cdef-0123-456789abcdef}", u"{01234567-89ab-cdef-0123-456789abcdef"})
    {
        EXPECT_EQ(expected, CGuid::Parse(text)) << std::u16string(text).size();
    }
    for (const char16_t* text :
         {u"0123456789abcdef0123456789abcdef", u"(01234567-89ab-cdef-0123-456789abcdef)",
          u"01234567-89ab-cdef-0123-456789abcdeg", u"01234567-89ab-cdef-0123-456789abcdef0", u"{0123", u"{",
          u"01234567+89ab-cdef-0123-456789abcdef", u" 01234567-89ab-cdef-0123-456789abcdef"})
    {
        try
        {
            CGuid::Parse(text);
            ADD_FAILURE() << "accepted malformed GUID of length " << std::u16string(text).size();
        }
        catch (const QVCore::CArgumentException& e)
        {
            EXPECT_EQ(u"guid", e.GetParamName());
            EXPECT_EQ(u"Invalid GUID string '" + std::u16string(text) + u"'", e.GetRawMessage());
        }
    }
    EXPECT_THROW(CGuid::Parse(nullptr), QVCore::CArgumentNullException);
    try
    {
        CGuid::Parse(u"");
        FAIL() << "empty text accepted";
    }
    catch (const QVCore::CArgumentNullException&)
    {
        FAIL() << "wrong class";
    }
    catch (const QVCore::CArgumentException& e)
    {
        EXPECT_EQ(u"guid", e.GetParamName());
    }
}

TEST(CGuid, NewGuidsAreDistinctVersion4AndRoundTrip)
{
    std::set<CGuid> seen;
    for (int i = 0; i < 64; ++i)
    {
        const CGuid guid = CGuid::NewGuid();
        const std::u16string text = guid.ToString();
        EXPECT_EQ(u'4', text[14]);
        EXPECT_NE(std::u16string::npos, std::u16string(u"89ab").find(text[19]));
        EXPECT_EQ(guid, CGuid::Parse(text.c_str()));
        seen.insert(guid);
    }
    EXPECT_EQ(64u, seen.size());
}

} // namespace
