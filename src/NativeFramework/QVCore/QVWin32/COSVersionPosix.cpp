/*
 * Fills the version from the kernel release that uname reports, and the language from the first
 * non-empty of LC_ALL or LANG.
 */
#include "QVWin32/COSVersion.h"

#include "QVWin32/CWin32Exception.h"

#include <sys/utsname.h>

#include <cstdlib>

namespace QVWin32
{

namespace
{
std::string_view ProcessLocale()
{
    for (const char* name : {"LC_ALL", "LANG"})
    {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
        {
            return value;
        }
    }
    // When neither is set, the empty view is returned, and LanguageIdFromLocale maps it to 0x0409.
    return {};
}
} // namespace

COSVersion::COSVersion()
{
    utsname system{};
    if (::uname(&system) != 0)
    {
        CWin32Exception::ThrowLastError(std::nullopt, QV_SITE(u"QVWin32::COSVersion::COSVersion"));
    }
    ParseRelease(system.release, major_, minor_, build_);
    languageId_ = LanguageIdFromLocale(ProcessLocale());
}

} // namespace QVWin32
