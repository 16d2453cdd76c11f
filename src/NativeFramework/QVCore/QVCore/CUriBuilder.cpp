/*
 * Splits a URL text into components by cutting pieces off its front. The scheme comes first, then
 * the query/fragment tail at the first '?' or '#', then the authority up to the first '/'. User
 * info, host and port are taken from the authority, and what remains is the path. Every component
 * passes a length limit in Checked, and with a decode flag it is percent-decoded afterwards. Every
 * failure ends in RejectUrl's single CArgumentException. ToString joins the parts back, leaving
 * out a default port.
 */
#include "QVCore/CUriBuilder.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CString.h"
#include "QVCore/HexDigits.h"

#include <algorithm>
#include <string_view>

namespace QVCore
{

namespace
{
constexpr std::size_t kMaxScheme = 32;
constexpr std::size_t kMaxUserName = 128;
constexpr std::size_t kMaxPassword = 128;
constexpr std::size_t kMaxHostName = 256;
constexpr std::size_t kMaxPath = 2048;
constexpr std::size_t kMaxExtraInfo = 2048;

[[noreturn]] void RejectUrl()
{
    throw CArgumentException(u"url", u"Cannot parse URI", QV_SITE(u"QVCore::CUriBuilder::CUriBuilder"));
}

char16_t LowerAscii(char16_t c)
{
    // Only ASCII letters are folded, so scheme comparisons ignore ASCII case and nothing else.
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

std::u16string Lower(std::u16string_view text)
{
    std::u16string result(text);
    std::transform(result.begin(), result.end(), result.begin(), LowerAscii);
    return result;
}

// The scheme's default port, 0 for schemes without one.
std::uint32_t DefaultPort(std::u16string_view scheme)
{
    // For example "HTTPS" folds to "https" and gives 443; an unknown scheme gives 0.
    const std::u16string name = Lower(scheme);
    if (name == u"ftp")
    {
        return 21;
    }
    if (name == u"gopher")
    {
        return 70;
    }
    if (name == u"http")
    {
        return 80;
    }
    if (name == u"https")
    {
        return 443;
    }
    if (name == u"socks")
    {
        return 1080;
    }
    return 0;
}

// Schemes whose addresses have no authority part ("mailto:someone@host").
bool IsOpaqueScheme(std::u16string_view scheme)
{
    // The constructor uses this to accept "scheme:" without "//". ToString uses it to write ":"
    // instead of "://".
    const std::u16string name = Lower(scheme);
    return name == u"mailto" || name == u"news";
}

bool IsSchemeCharacter(char16_t c, bool first)
{
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    return letter || (!first && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'));
}

// The length of a leading "scheme:" name, or 0 when the text does not start with one.
std::size_t SchemeLength(std::u16string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsSchemeCharacter(text[i], i == 0))
    {
        ++i;
    }
    return i > 0 && i < text.size() && text[i] == u':' ? i : 0;
}

std::u16string Checked(std::u16string_view text, std::size_t limit)
{
    // Length is counted in UTF-16 units and before any decoding.
    if (text.size() > limit)
    {
        RejectUrl();
    }
    return std::u16string(text);
}

// "%xx" escapes to bytes, the bytes read as UTF-8. A bad escape, an encoded NUL or bytes that are
// not UTF-8 make the address unusable.
void Decode(std::u16string& component)
{
    // Text without '%' is left alone, which avoids the UTF-8 round trip.
    if (component.find(u'%') == std::u16string::npos)
    {
        return;
    }
    const std::string encoded = CString::ToMultiByte(component);
    std::string bytes;
    bytes.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i)
    {
        if (encoded[i] != '%')
        {
            bytes.push_back(encoded[i]);
            continue;
        }
        // A digit missing past the end reads as -1, so a trailing "%4" is rejected.
        const int high =
            i + 1 < encoded.size() ? HexDigitValue(static_cast<unsigned char>(encoded[i + 1])) : -1;
        const int low =
            i + 2 < encoded.size() ? HexDigitValue(static_cast<unsigned char>(encoded[i + 2])) : -1;
        // "%41" becomes byte 0x41, while "%00" is refused so that no NUL enters a component.
        if (high < 0 || low < 0 || (high == 0 && low == 0))
        {
            RejectUrl();
        }
        bytes.push_back(static_cast<char>((high << 4) | low));
        // This skips the two hex digits; the loop's ++i then moves past the escape.
        i += 2;
    }
    try
    {
        // Any CException from the UTF-8 conversion is turned into the same parse error.
        component = CString::ToWideChar(bytes);
    }
    catch (const CException&)
    {
        RejectUrl();
    }
}
} // namespace

CUriBuilder::CUriBuilder(const char16_t* url, std::int64_t length, std::uint32_t flags)
{
    if (url == nullptr)
    {
        throw CArgumentNullException(u"url", std::nullopt, QV_SITE(u"QVCore::CUriBuilder::CUriBuilder"));
    }
    // Only -1 means "read up to the NUL"; any other negative length is refused.
    if (length < -1)
    {
        RejectUrl();
    }
    std::u16string_view text =
        length < 0 ? std::u16string_view(url) : std::u16string_view(url, static_cast<std::size_t>(length));
    // An explicit length may cover a NUL, and the text is still cut at the first one.
    text = text.substr(0, text.find(u'\0'));

    const std::size_t schemeLength = SchemeLength(text);
    bool hasAuthority = true;
    // "localhost:8080/x" has scheme length 9, but "://" does not follow and the name is not
    // opaque. So the whole text stays and parses as the default http scheme with host "localhost"
    // and port 8080.
    if (schemeLength > 0 && text.substr(schemeLength, 3) == u"://")
    {
        scheme_ = Checked(text.substr(0, schemeLength), kMaxScheme);
        text.remove_prefix(schemeLength + 3);
    }
    else if (schemeLength > 0 && IsOpaqueScheme(text.substr(0, schemeLength)))
    {
        // For "mailto:someone@host" no authority is parsed, so "someone@host" becomes the path.
        scheme_ = std::u16string(text.substr(0, schemeLength));
        text.remove_prefix(schemeLength + 1);
        hasAuthority = false;
    }
    // The default port is set before any explicit port, so a URL without one keeps the scheme's
    // default.
    port_ = DefaultPort(scheme_);

    // The query and fragment are cut off first, so a '/' or '@' inside them cannot move the
    // authority or path boundaries.
    const std::size_t extraStart = text.find_first_of(u"?#");
    if (extraStart != std::u16string_view::npos)
    {
        extraInfo_ = Checked(text.substr(extraStart), kMaxExtraInfo);
        text = text.substr(0, extraStart);
    }
    if (hasAuthority)
    {
        // Without a '/', the whole remainder is authority and the path stays empty.
        const std::size_t pathStart = std::min(text.find(u'/'), text.size());
        std::u16string_view authority = text.substr(0, pathStart);
        text.remove_prefix(pathStart);
        // The last '@' is used, so "a@b@host" gives user name "a@b".
        const std::size_t at = authority.rfind(u'@');
        if (at != std::u16string_view::npos)
        {
            const std::u16string_view userInfo = authority.substr(0, at);
            // The first ':' separates user from password; any later colons stay in the password.
            const std::size_t colon = userInfo.find(u':');
            userName_ = Checked(userInfo.substr(0, colon), kMaxUserName);
            if (colon != std::u16string_view::npos)
            {
                password_ = Checked(userInfo.substr(colon + 1), kMaxPassword);
            }
            authority.remove_prefix(at + 1);
        }
        // A bracketed IPv6 literal holds colons of its own.
        const std::size_t hostEnd = !authority.empty() && authority[0] == u'['
                                        ? std::min(authority.find(u']'), authority.size() - 1) + 1
                                        : std::min(authority.find(u':'), authority.size());
        // For "[::1]:8080", hostEnd is one past ']', giving host "[::1]". An unclosed '[' makes
        // the whole authority the host.
        hostName_ = Checked(authority.substr(0, hostEnd), kMaxHostName);
        authority.remove_prefix(hostEnd);
        if (!authority.empty())
        {
            // What follows the host must be ':' and at most five characters. A lone ":" keeps the
            // default port.
            if (authority[0] != u':' || authority.size() > 6)
            {
                RejectUrl();
            }
            if (authority.size() > 1)
            {
                std::uint32_t port = 0;
                for (const char16_t c : authority.substr(1))
                {
                    if (c < u'0' || c > u'9')
                    {
                        RejectUrl();
                    }
                    // With at most five digits the value stays below 100000, so it cannot
                    // overflow. Values from 65536 upward are refused next.
                    port = port * 10 + static_cast<std::uint32_t>(c - u'0');
                }
                if (port > 65535)
                {
                    RejectUrl();
                }
                port_ = port;
            }
        }
    }
    // The rest, starting with '/' or empty, is the path.
    urlPath_ = Checked(text, kMaxPath);

    // Either flag bit enables decoding; the scheme is never decoded.
    if ((flags & (DecodeFlag | DecodeFlagAlt)) != 0)
    {
        for (std::u16string* component : {&userName_, &password_, &hostName_, &urlPath_, &extraInfo_})
        {
            Decode(*component);
        }
    }
}

std::u16string CUriBuilder::ToString() const
{
    std::u16string result = scheme_;
    if (IsOpaqueScheme(scheme_))
    {
        result.push_back(u':');
    }
    else
    {
        result.append(u"://");
    }
    if (!userName_.empty() || !password_.empty())
    {
        result.append(userName_);
        if (!password_.empty())
        {
            result.append(u":" + password_);
        }
        result.push_back(u'@');
    }
    result.append(hostName_);
    // A port of 0 is never written. "https" with 8443 gives ":8443", while "http" with 80 is left
    // out.
    if (port_ != DefaultPort(scheme_) && port_ != 0)
    {
        result.append(CString::Format(u":%d", port_));
    }
    result.append(urlPath_);
    result.append(extraInfo_);
    return result == u"http://" ? std::u16string() : result;
}

} // namespace QVCore
