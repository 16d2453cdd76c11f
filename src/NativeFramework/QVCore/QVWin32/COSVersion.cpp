#include "QVWin32/COSVersion.h"

#include "QVWin32/CWin32Exception.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

namespace QVWin32
{

namespace
{
constexpr std::uint16_t kEnglishUnitedStates = 0x0409;

struct SLanguage
{
    std::string_view locale;
    std::uint16_t id;
};

// The common Windows language ids; the first entry of a language is its primary one.
constexpr std::array<SLanguage, 40> kLanguages{{
    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409},
    {"en_IE", 0x1809}, {"de_DE", 0x0407}, {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"fr_FR", 0x040C},
    {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"es_ES", 0x0C0A}, {"es_MX", 0x080A},
    {"it_IT", 0x0410}, {"it_CH", 0x0810}, {"pt_BR", 0x0416}, {"pt_PT", 0x0816}, {"nl_NL", 0x0413},
    {"nl_BE", 0x0813}, {"ja_JP", 0x0411}, {"ko_KR", 0x0412}, {"zh_CN", 0x0804}, {"zh_TW", 0x0404},
    {"zh_HK", 0x0C04}, {"ru_RU", 0x0419}, {"pl_PL", 0x0415}, {"cs_CZ", 0x0405}, {"sk_SK", 0x041B},
    {"hu_HU", 0x040E}, {"sv_SE", 0x041D}, {"da_DK", 0x0406}, {"fi_FI", 0x040B}, {"nb_NO", 0x0414},
    {"el_GR", 0x0408}, {"tr_TR", 0x041F}, {"he_IL", 0x040D}, {"ar_SA", 0x0401}, {"uk_UA", 0x0422},
}};

// The next decimal number of text, consumed with the dot that follows it; 0 when there is none.
std::uint32_t NextNumber(std::string_view& text)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc())
    {
        text = {};
        return 0;
    }
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (!text.empty() && text.front() == '.')
    {
        text.remove_prefix(1);
    }
    else
    {
        text = {};
    }
    return value;
}

// The locale the process runs under, in the order the C library consults the variables.
} // namespace

void COSVersion::ParseRelease(std::string_view release, std::uint32_t& major, std::uint32_t& minor,
                              std::uint32_t& build)
{
    major = NextNumber(release);
    minor = NextNumber(release);
    build = NextNumber(release);
}

std::uint16_t COSVersion::LanguageIdFromLocale(std::string_view locale)
{
    // "de_DE.UTF-8@euro": the codeset and modifier do not choose the language.
    locale = locale.substr(0, locale.find_first_of(".@"));
    const auto exact = std::ranges::find(kLanguages, locale, &SLanguage::locale);
    if (exact != kLanguages.end())
    {
        return exact->id;
    }
    const std::string_view language = locale.substr(0, locale.find('_'));
    const auto primary = std::ranges::find_if(kLanguages, [&](const SLanguage& entry)
                                              { return entry.locale.substr(0, 2) == language; });
    return primary != kLanguages.end() ? primary->id : kEnglishUnitedStates;
}

} // namespace QVWin32
