#include "QVCore/CArgumentException.h"
#include "QVCore/CUri.h"
#include "QVCore/CUriBuilder.h"

#include <gtest/gtest.h>

#include <string>

using QVCore::CUri;
using QVCore::CUriBuilder;

namespace
{

TEST(CUriBuilder, SplitsComponents)
{
    const CUriBuilder uri(u"https://user:secret@Example.com:8443/a/b%20c?x=1#top");
    EXPECT_EQ(u"https", uri.Scheme());
    EXPECT_EQ(u"user", uri.UserName());
    EXPECT_EQ(u"secret", uri.Password());
    EXPECT_EQ(u"Example.com", uri.HostName());
    EXPECT_EQ(8443u, uri.Port());
    EXPECT_EQ(u"/a/b%20c", uri.UrlPath());
    EXPECT_EQ(u"?x=1#top", uri.ExtraInfo());

    const CUriBuilder bare(u"downloads.example.com/patch.msu");
    EXPECT_EQ(u"http", bare.Scheme());
    EXPECT_EQ(u"downloads.example.com", bare.HostName());
    EXPECT_EQ(80u, bare.Port());
    EXPECT_EQ(u"/patch.msu", bare.UrlPath());

    const CUriBuilder ipv6(u"http://[::1]:81/x");
    EXPECT_EQ(u"[::1]", ipv6.HostName());
    EXPECT_EQ(81u, ipv6.Port());

    const CUriBuilder limited(u"http://example.com/abcdef", 20);
    EXPECT_EQ(u"/a", limited.UrlPath());
}

TEST(CUriBuilder, DecodesOnlyWhenAsked)
{
    const char16_t* text = u"http://us%65r:p%40ss@host/caf%C3%A9%20x?q=%2F";
    for (std::uint32_t flags : {CUriBuilder::DecodeFlag, CUriBuilder::DecodeFlagAlt})
    {
        const CUriBuilder decoded(text, -1, flags);
        EXPECT_EQ(u"user", decoded.UserName());
        EXPECT_EQ(u"p@ss", decoded.Password());
        EXPECT_EQ(u"/caf\u00e9 x", decoded.UrlPath());
        EXPECT_EQ(u"?q=/", decoded.ExtraInfo());
    }
    const CUriBuilder raw(text, -1, 2);
    EXPECT_EQ(u"/caf%C3%A9%20x", raw.UrlPath());
}

TEST(CUriBuilder, RejectsWhatCannotBeSplit)
{
    const std::u16string longHost = u"http://" + std::u16string(257, u'h') + u"/";
    const std::u16string longPath = u"http://h/" + std::u16string(2048, u'p');
    const std::u16string longScheme = std::u16string(33, u's') + u"://h/";
    const std::u16string longUser = u"http://" + std::u16string(129, u'u') + u"@h/";
    struct SCase
    {
        std::u16string text;
        std::uint32_t flags;
    };
    const SCase cases[] = {
        {longHost, 0},           {longPath, 0},        {longScheme, 0},     {longUser, 0},
        {u"http://h:99999/", 0}, {u"http://h:8x/", 0}, {u"http://h/%4", 1}, {u"http://h/%zz", 1},
        {u"http://h/%00", 1},    {u"http://h/%C3", 1},
    };
    for (const auto& c : cases)
    {
        try
        {
            CUriBuilder(c.text.c_str(), -1, c.flags);
            ADD_FAILURE() << "accepted a text of " << c.text.size() << " characters";
        }
        catch (const QVCore::CArgumentException& e)
        {
            EXPECT_EQ(u"url", e.GetParamName());
            EXPECT_EQ(u"Cannot parse URI", e.GetRawMessage());
        }
    }
    EXPECT_NO_THROW(CUriBuilder((u"http://" + std::u16string(256, u'h') + u"/").c_str()));
    EXPECT_THROW(CUriBuilder(nullptr), QVCore::CArgumentNullException);
}

TEST(CUri, NormalisesThroughTheComponents)
{
    struct SCase
    {
        const char16_t* text;
        const char16_t* expected;
    };
    const SCase cases[] = {
        {u"http://example.com:80/a", u"http://example.com/a"},
        {u"https://example.com:443/a", u"https://example.com/a"},
        {u"https://example.com:80/a", u"https://example.com:80/a"},
        {u"ftp://u:p@files.example.com:21/x?y", u"ftp://u:p@files.example.com/x?y"},
        {u"socks://proxy:1080", u"socks://proxy"},
        {u"gopher://g:71/", u"gopher://g:71/"},
        {u"file://server:5/share", u"file://server:5/share"},
        {u"example.com/a%20b", u"http://example.com/a%20b"},
        {u"mailto:someone@example.com", u"mailto:someone@example.com"},
        {u"", u""},
        {u"http://", u""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(std::u16string(c.expected), CUri::Normalize(c.text));
        EXPECT_EQ(std::u16string(c.expected), CUri(c.text).ToString());
    }
}

TEST(CUri, EscapesReservedAndNonAsciiBytes)
{
    EXPECT_EQ(u"a%20b", CUri::Escape(u"a b"));
    EXPECT_EQ(u"caf%c3%a9", CUri::Escape(u"caf\u00e9"));
    EXPECT_EQ(u"/dir/~name!:x", CUri::Escape(u"/dir/~name!:x"));
    EXPECT_EQ(u"%22%23%24%25%26%2b%2c%3b%3c%3d%3e%3f%40%5b%5c%5d%5e%60%7b%7c%7d%09%7f",
              CUri::Escape(u"\"#$%&+,;<=>?@[\\]^`{|}\t\x7f"));
    EXPECT_EQ(u"", CUri::Escape(u""));
    EXPECT_THROW(CUri::Escape(nullptr), QVCore::CArgumentNullException);
}

} // namespace
