#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace QVWin32
{

// The operating-system version record and the user's default language. On Windows the version is
// the running system's (RtlGetVersion) and the language GetUserDefaultLangID's; on POSIX the version
// is the kernel release (major, minor, build) and the language comes from LC_ALL or LANG. The
// platform is 2 on both; service packs are not reported.
class COSVersion
{
public:
    // Reads the running system; a failing system call raises CWin32Exception.
    COSVersion();

    std::uint32_t GetMajorVersion() const { return major_; }
    std::uint32_t GetMinorVersion() const { return minor_; }
    std::uint32_t GetBuildNumber() const { return build_; }
    std::uint32_t GetPlatformId() const { return 2; }
    std::u16string GetServicePack() const { return {}; }
    std::uint16_t GetSystemDefaultLanguageId() const { return languageId_; }

    // major.minor or later.
    bool IsAtLeast(std::uint32_t major, std::uint32_t minor) const
    {
        return major_ != major ? major_ > major : minor_ >= minor;
    }

    // "6.1.0-18-amd64" gives 6, 1, 0: the leading decimal numbers separated by dots, 0 for any
    // that is missing.
    static void ParseRelease(std::string_view release, std::uint32_t& major, std::uint32_t& minor,
                             std::uint32_t& build);

    // The Windows language id of a locale name such as "de_DE.UTF-8": the exact language and
    // territory when known, else the language's primary id, else 0x0409 (also for "C" and "POSIX").
    static std::uint16_t LanguageIdFromLocale(std::string_view locale);

private:
    std::uint32_t major_ = 0;
    std::uint32_t minor_ = 0;
    std::uint32_t build_ = 0;
    std::uint16_t languageId_ = 0x0409;
};

} // namespace QVWin32
