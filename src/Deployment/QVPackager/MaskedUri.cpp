#include "QVPackager/MaskedUri.h"

namespace QVPackager
{

namespace
{
constexpr std::u16string_view kMask = u"********";
}

std::u16string MaskUriPassword(std::u16string_view uri)
{
    std::u16string masked(uri);
    const std::size_t schemeEnd = uri.find(u"://");
    if (schemeEnd == std::u16string_view::npos)
    {
        return masked;
    }
    const std::size_t authorityStart = schemeEnd + 3;
    const std::size_t authorityEnd = std::min(uri.find_first_of(u"/?#", authorityStart), uri.size());
    const std::u16string_view authority = uri.substr(authorityStart, authorityEnd - authorityStart);
    // The last "@" ends the user information: a password may itself hold one.
    const std::size_t at = authority.rfind(u'@');
    if (at == std::u16string_view::npos)
    {
        return masked;
    }
    const std::size_t colon = authority.substr(0, at).find(u':');
    if (colon == std::u16string_view::npos)
    {
        return masked;
    }
    // The mask has a fixed length, so the trace does not give the password's length away either.
    masked.replace(authorityStart + colon + 1, at - colon - 1, kMask);
    return masked;
}

} // namespace QVPackager
