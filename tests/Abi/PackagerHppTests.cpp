#include "QVPackager.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

using namespace QVPackager;

TEST(PackagerHpp, Utf8AndUtf16RoundTripAndReplaceIllFormedInput)
{
    const std::u16string text = u"a\u00e9\u20ac\U0001F600z";
    EXPECT_EQ(ToUtf8(text), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
    EXPECT_EQ(ToUtf16(ToUtf8(text)), text);

    struct Case
    {
        std::string utf8;
        std::u16string expected;
    };
    const Case cases[] = {
        {"\xC3", u"\uFFFD"},                               // truncated sequence
        {"\x80x", u"\uFFFDx"},                             // stray continuation byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // overlong form of "/"
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ToUtf16(c.utf8), c.expected) << c.utf8.size() << " bytes";
    }
    EXPECT_EQ(ToUtf8(std::u16string(1, u'\xD800') + u"x"), "\xEF\xBF\xBDx");
}

TEST(PackagerHpp, GuidTextRoundTripsAndRejectsMalformedText)
{
    auto guid = ParseGuid("{698203e8-dec0-4fdf-b827-bde979a3e32e}");
    ASSERT_TRUE(guid);
    EXPECT_EQ(FormatGuid(*guid), "698203E8-DEC0-4FDF-B827-BDE979A3E32E");
    EXPECT_EQ(0, std::memcmp(&*guid, &IID_IPackager94, sizeof(GUID)));

    for (const char* bad : {"", "698203E8-DEC0-4FDF-B827-BDE979A3E32",
                            "698203E8-DEC0-4FDF-B827-BDE979A3E32EE", "698203E8+DEC0-4FDF-B827-BDE979A3E32E",
                            "698203G8-DEC0-4FDF-B827-BDE979A3E32E", "{698203E8-DEC0-4FDF-B827-BDE979A3E32E"})
    {
        EXPECT_FALSE(ParseGuid(bad)) << bad;
    }
    PatchSpecifier patch{*guid, 1033, 0};
    EXPECT_EQ(FormatPatch(patch), "698203E8-DEC0-4FDF-B827-BDE979A3E32E,1033");
}

TEST(PackagerHpp, PointerHoldsExactlyOneReferenceAndQueriesOtherInterfaces)
{
    auto packager = CreatePackagerAs<IPackager4>(&CreatePackager);
    ASSERT_TRUE(packager);
    {
        auto copy = packager;
        auto older = packager.As<IPackager92>();
        EXPECT_EQ(packager->AddRef(), 4u); // the original, the copy, the queried pointer and this one
        packager->Release();
    }
    EXPECT_EQ(packager->AddRef(), 2u);
    packager->Release();

    try
    {
        CreatePackagerAs<IPackager4>(
            [](REFIID, void** ppv) -> HRESULT
            {
                *ppv = nullptr;
                return E_NOINTERFACE;
            });
        FAIL() << "no exception";
    }
    catch (const CHResultError& error)
    {
        EXPECT_EQ(error.Code(), E_NOINTERFACE);
        EXPECT_STREQ(error.what(), "CreatePackager: 0x80004002 (No such interface supported)");
    }
    EXPECT_EQ(FormatHResult(static_cast<HRESULT>(0x80001234u)), "0x80001234");
}

} // namespace
