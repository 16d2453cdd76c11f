#pragma once

#include <string>
#include <string_view>

namespace QVPackager
{

// The address with the password of its user information ("scheme://user:password@host") replaced
// by asterisks, so that a trace never shows it; everything else is copied as written. Text that is
// not an address with a password comes back unchanged.
std::u16string MaskUriPassword(std::u16string_view uri);

} // namespace QVPackager
