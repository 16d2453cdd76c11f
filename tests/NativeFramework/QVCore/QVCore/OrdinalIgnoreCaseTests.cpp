/*
 * Checks the ordinal case-insensitive comparison and its less-than functor. Only ASCII a-z are
 * folded, to upper case; every other code unit compares by value, so "[" (0x5B) and "_" (0x5F)
 * sort after every letter, and é (0xE9) stays above É (0xC9) and E.
 */
#include "QVCore/OrdinalIgnoreCase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace QVCore;

namespace
{

TEST(OrdinalIgnoreCase, Compare)
{
    struct Case
    {
        std::u16string left;
        std::u16string right;
        int sign;
    };
    const Case cases[] = {
        {u"abc", u"ABC", 0},     {u"[Content_Types].xml", u"[content_types].XML", 0},
        {u"a", u"B", -1},        {u"B", u"a", 1},
        {u"_rels", u"Zebra", 1}, // "_" (0x5F) sorts after the upper-case letters
        {u"_rels", u"zebra", 1}, {u"ab", u"abc", -1},
        {u"", u"", 0},           {u"\u00e9", u"\u00c9", 1}, // only a-z are folded
        {u"\u00e9", u"E", 1},
    };
    for (const Case& c : cases)
    {
        const int result = CompareOrdinalIgnoreCase(c.left, c.right);
        // The comparison may return any magnitude, so only its sign is checked.
        EXPECT_EQ(c.sign, (result > 0) - (result < 0)) << std::string(c.left.begin(), c.left.end());
    }
}

TEST(OrdinalIgnoreCase, OrdersNamesAsTheArchiveWritesThem)
{
    std::vector<std::u16string> names{u"c", u"_rels/.rels", u"b", u"A", u"[Content_Types].xml"};
    std::sort(names.begin(), names.end(), COrdinalIgnoreCaseLess());
    // "b" and "c" compare as "B" (0x42) and "C" (0x43), both below 0x5B, so they come before the
    // bracket and underscore names.
    const std::vector<std::u16string> expected{u"A", u"b", u"c", u"[Content_Types].xml", u"_rels/.rels"};
    EXPECT_EQ(expected, names);
}

} // namespace
