#include "QVCore/CArgumentException.h"
#include "QVCore/CString.h"
#include "QVWin32/CWin32Exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QVCore::CString;

namespace
{

TEST(CStringSplit, KeepsEmptyPiecesAndTreatsSeparatorAsASet)
{
    using Pieces = std::vector<std::u16string>;
    struct SCase
    {
        std::u16string value;
        const char16_t* separator;
        Pieces expected;
    };
    const SCase cases[] = {
        {u"a,,b,", u",", Pieces{u"a", u"", u"b", u""}},
        {u"", u",", Pieces{u""}},
        {u"a,b", u"", Pieces{u"a,b"}},
        {u"a;b,c", u",;", Pieces{u"a", u"b", u"c"}},
        {u",", u",", Pieces{u"", u""}},
        {u"abc", u",", Pieces{u"abc"}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.expected, CString::Split(c.value, c.separator))
            << std::string(c.value.begin(), c.value.end());
    }
    try
    {
        CString::Split(u"a", nullptr);
        FAIL() << "null separator accepted";
    }
    catch (const QVCore::CArgumentNullException& e)
    {
        EXPECT_EQ(u"separator", e.GetParamName());
    }
}

TEST(CStringUtf, LengthRules)
{
    // An explicit length converts exactly that many units, embedded NULs included.
    EXPECT_EQ(std::string("ab\0c", 4), CString::ToMultiByte(u"ab\0cd", 4));
    EXPECT_EQ(std::u16string(u"ab\0c", 4), CString::ToWideChar("ab\0cd", 4));
    EXPECT_EQ("ab", CString::ToMultiByte(u"ab\0cd", -1));
    // A first character of NUL gives an empty result whatever the length says.
    EXPECT_EQ(u"", CString::ToWideChar("\0ab", 3));
    EXPECT_EQ("", CString::ToMultiByte(u"abc", 0));
    for (auto convert : {+[] { CString::ToMultiByte(u"abc", -2); },
                         +[]
                         {
                             CString::ToWideChar("abc", -5);
                         }})
    {
        try
        {
            convert();
            ADD_FAILURE() << "negative length accepted";
        }
        catch (const QVWin32::CWin32Exception& e)
        {
            EXPECT_EQ(87u, e.GetCode());
        }
    }
    EXPECT_THROW(CString::ToWideChar(static_cast<const char*>(nullptr)), QVCore::CArgumentNullException);
}

} // namespace
