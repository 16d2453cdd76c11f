#include "QVCore/CArgumentException.h"
#include "QVCore/CVersion.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using QVCore::CVersion;

namespace
{

TEST(CVersion, PrintsThePartsPresent)
{
    EXPECT_EQ(u"1.2", CVersion(1, 2).ToString());
    EXPECT_EQ(u"1.2.3", CVersion(1, 2, 3).ToString());
    EXPECT_EQ(u"1.2.3.4", CVersion(1, 2, 3, 4).ToString());
    EXPECT_EQ(u"0.0", CVersion().ToString());
}

TEST(CVersion, RejectsTheFirstNegativePart)
{
    struct SCase
    {
        std::function<void()> make;
        const char16_t* param;
        const char16_t* actual;
    };
    const SCase cases[] = {
        {[] { CVersion(-1, -2); }, u"major", u"-1"},
        {[] { CVersion(1, -2, -3); }, u"minor", u"-2"},
        {[] { CVersion(1, 2, -3, -4); }, u"build", u"-3"},
        {[] { CVersion(1, 2, 3, -4); }, u"revision", u"-4"},
    };
    for (const auto& c : cases)
    {
        try
        {
            c.make();
            ADD_FAILURE() << "negative part accepted";
        }
        catch (const QVCore::CArgumentOutOfRangeException& e)
        {
            EXPECT_EQ(std::u16string(c.param), e.GetParamName());
            EXPECT_EQ(std::u16string(c.actual), e.GetActualValue().value_or(u""));
        }
    }
}

TEST(CVersion, TryParseReportsFailureInsteadOfRaising)
{
    struct SGood
    {
        const char16_t* text;
        CVersion expected;
    };
    const SGood good[] = {
        {u"1.2", CVersion(1, 2)},
        {u"1.2.3", CVersion(1, 2, 3)},
        {u"10.0.19041.1", CVersion(10, 0, 19041, 1)},
        {u"2147483647.0", CVersion(2147483647, 0)},
    };
    for (const auto& c : good)
    {
        CVersion parsed(9, 9);
        EXPECT_TRUE(CVersion::TryParse(c.text, parsed)) << c.expected.ToString().size();
        EXPECT_EQ(c.expected, parsed);
        EXPECT_EQ(std::u16string(c.text), parsed.ToString());
    }
    for (const char16_t* text : {u"", u"1", u"1.", u".1", u"1.2.", u"1.2.3.4.5", u"1.-2", u"1.2a", u" 1.2",
                                 u"1..2", u"2147483648.0", u"1,2"})
    {
        CVersion parsed(9, 9);
        EXPECT_FALSE(CVersion::TryParse(text, parsed));
        EXPECT_EQ(CVersion(9, 9), parsed);
    }
}

} // namespace
