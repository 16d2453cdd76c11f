#include "QVCore/CArgumentException.h"
#include "QVCore/CString.h"
#include "QVWin32/CWin32Exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using QVCore::CString;

namespace
{

struct SFormatCase
{
    const char16_t* expected;
    std::u16string actual;
};

TEST(CStringFormat, WindowsConversions)
{
    const std::u16string wide = u"wide";
    const SFormatCase cases[] = {
        {u"wide narrow", CString::Format(u"%s %S", wide, "narrow")},
        {u"x=A", CString::Format(u"x=%c", u'A')},
        {u"-5 4294967291 fffffffb", CString::Format(u"%d %u %x", -5, -5, -5)},
        {u"4294967295", CString::Format(u"%lu", 0xFFFFFFFFu)},
        {u"-1", CString::Format(u"%ld", 0xFFFFFFFFu)},
        {u"65535 -1", CString::Format(u"%hu %hd", 0xFFFF, 0xFFFF)},
        {u"-7 7fffffff", CString::Format(u"%I32d %I32x", -7, 0x7FFFFFFF)},
        {u"-9223372036854775807 18446744073709551615",
         CString::Format(u"%I64d %I64u", INT64_MIN + 1, UINT64_MAX)},
        {u"12345678901", CString::Format(u"%Iu", std::size_t{12345678901})},
        {u"800710DD", CString::Format(u"%0lX", 0x800710DDu)},
        {u"0001234", CString::Format(u"%.7d", 1234)},
        {u"0007 05", CString::Format(u"%04hd %02hd", 7, 5)},
        {u"+05 -05", CString::Format(u"%+03d %+03d", 5, -5)},
        {u"100%", CString::Format(u"%d%%", 100)},
        {u"(null) (null)", CString::Format(u"%s %S", static_cast<const char16_t*>(nullptr), nullptr)},
        {u"[  ab][ab  ][a]", CString::Format(u"[%4s][%-4s][%.1s]", u"ab", u"ab", u"ab")},
        {u"[7   ][  7][ab][1]", CString::Format(u"[%*d][%*d][%.*s][%.*d]", -4, 7, 3, 7, -1, u"ab", -5, 1)},
        {u"\u00e9\U0001F600", CString::Format(u"%S", "\xC3\xA9\xF0\x9F\x98\x80")},
        {u"", CString::Format(u"")},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(std::u16string(c.expected), c.actual);
    }
}

TEST(CStringFormat, RejectsNullFormatAndBadConversions)
{
    EXPECT_THROW(CString::Format(nullptr), QVCore::CArgumentNullException);
    try
    {
        CString::Format(u"%d");
        FAIL() << "missing argument accepted";
    }
    catch (const QVCore::CArgumentNullException&)
    {
        FAIL() << "wrong class";
    }
    catch (const QVCore::CArgumentException& e)
    {
        EXPECT_EQ(u"format", e.GetParamName());
    }
    EXPECT_THROW(CString::Format(u"%s", 5), QVCore::CArgumentException);
    EXPECT_THROW(CString::Format(u"%d", u"text"), QVCore::CArgumentException);
    EXPECT_THROW(CString::Format(u"%S", u"wide under narrow"), QVCore::CArgumentException);
    EXPECT_THROW(CString::Format(u"%q", 1), QVCore::CArgumentException);
    EXPECT_THROW(CString::Format(u"trailing %", 1), QVCore::CArgumentException);
    // Field sizes passed as arguments are bounded like written ones (100000).
    EXPECT_THROW(CString::Format(u"%200000d", 1), QVCore::CArgumentException);
    EXPECT_THROW(CString::Format(u"%*d", INT32_MIN, 1), QVCore::CArgumentException);
    EXPECT_THROW(CString::Format(u"%*s", 2000000000, u"x"), QVCore::CArgumentException);
    EXPECT_THROW(CString::Format(u"%*s", -2000000000, u"x"), QVCore::CArgumentException);
    EXPECT_THROW(CString::Format(u"%.*d", 2000000000, 1), QVCore::CArgumentException);
    EXPECT_EQ(100000u, CString::Format(u"%*d", 100000, 1).size());
}

TEST(CStringUtf, RoundTripsIncludingSurrogatePairs)
{
    const std::u16string text = u"a\u00e9\u20ac\U0001F600z";
    const std::string utf8 = CString::ToMultiByte(text);
    EXPECT_EQ("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", utf8);
    EXPECT_EQ(text, CString::ToWideChar(utf8));
    EXPECT_EQ("", CString::ToMultiByte(u"\0abc", 4));
    EXPECT_EQ(u"", CString::ToWideChar(""));
}

TEST(CStringUtf, MalformedInputRaisesNoUnicodeTranslation)
{
    const char* badUtf8[] = {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "ab\x80"};
    for (const char* bad : badUtf8)
    {
        try
        {
            CString::ToWideChar(bad);
            ADD_FAILURE() << "accepted malformed UTF-8";
        }
        catch (const QVWin32::CWin32Exception& e)
        {
            EXPECT_EQ(1113u, e.GetCode());
        }
    }
    const char16_t loneHigh[] = {u'a', 0xD800, u'b', 0};
    const char16_t loneLow[] = {0xDC00, 0};
    EXPECT_THROW(CString::ToMultiByte(loneHigh), QVWin32::CWin32Exception);
    EXPECT_THROW(CString::ToMultiByte(loneLow), QVWin32::CWin32Exception);
    EXPECT_THROW(CString::ToMultiByte(static_cast<const char16_t*>(nullptr)), QVCore::CArgumentNullException);
    EXPECT_EQ(u"a\uFFFDb", CString::FromUtf8Lenient("a\xFF"
                                                    "b"));
}

} // namespace
