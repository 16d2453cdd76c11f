/*
 * Drives Opc::UnescapeUrl through a table of inputs: percent escapes must decode as UTF-8 bytes,
 * malformed escapes must be kept literally, and invalid UTF-8 must give no result.
 */
#include "Opc/SignatureXml.h"

#include "QVCore/CString.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

TEST(UnescapeUrl, DecodesEscapesAndKeepsStrayPercentSigns)
{
    struct
    {
        const char16_t* escaped;
        // std::nullopt marks inputs the function must refuse.
        std::optional<std::u16string> expected;
    } cases[] = {
        {u"deployment/a%20b.xml", u"deployment/a b.xml"},
        {u"caf%C3%a9", u"caf\u00e9"},
        {u"caf\u00e9", u"caf\u00e9"},
        {u"100%", u"100%"},
        {u"a%2", u"a%2"},
        {u"%zz%41", u"%zzA"},
        {u"%%41", u"%A"},
        {u"%FF", std::nullopt}, // not UTF-8
        {u"%C3", std::nullopt}, // cut UTF-8 sequence
    };
    for (const auto& c : cases)
    {
        // Names the failing input in the output, since every case runs inside one test.
        SCOPED_TRACE(QVCore::CString::ToMultiByte(c.escaped));
        EXPECT_EQ(c.expected, Opc::UnescapeUrl(c.escaped));
    }
}
