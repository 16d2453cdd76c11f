#pragma once

#include <cstdint>
#include <string>

namespace QVCore
{

// A URL taken apart into scheme, user name, password, host, port, path and extra information
// (query and fragment).
class CUriBuilder
{
public:
    // Flags of the text constructor.
    static constexpr std::uint32_t DecodeFlag = 1;
    static constexpr std::uint32_t DecodeFlagAlt = 4;

    CUriBuilder() = default;
    // Splits url (length characters, or up to the NUL for -1); a text without "scheme://" is an
    // "http" address. With DecodeFlag or DecodeFlagAlt the user name, password, host, path and
    // extra information are percent-decoded (UTF-8); otherwise they stay as written. Components
    // longer than their limits (scheme 32, user name and password 128, host 256, path and extra
    // information 2048), a bad port or a bad escape raise CArgumentException "Cannot parse URI"
    // ("url"); a null url raises CArgumentNullException ("url").
    CUriBuilder(const char16_t* url, std::int64_t length = -1, std::uint32_t flags = 0);

    const std::u16string& Scheme() const { return scheme_; }
    const std::u16string& UserName() const { return userName_; }
    const std::u16string& Password() const { return password_; }
    const std::u16string& HostName() const { return hostName_; }
    // The port given, or the scheme's default port (0 when the scheme has none).
    std::uint32_t Port() const { return port_; }
    const std::u16string& UrlPath() const { return urlPath_; }
    const std::u16string& ExtraInfo() const { return extraInfo_; }

    // The components joined back into a URL; the port appears only when it differs from the
    // scheme's default. A builder holding nothing but the default scheme gives an empty text.
    std::u16string ToString() const;

private:
    std::u16string scheme_ = u"http";
    std::u16string userName_;
    std::u16string password_;
    std::u16string hostName_;
    std::uint32_t port_ = 80;
    std::u16string urlPath_;
    std::u16string extraInfo_;
};

} // namespace QVCore
