#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvpkg
{

// The bytes, in network order, of an IPv4 address (4 bytes) or an IPv6 address (16) in its standard
// text form; nothing when text is neither. A NUL inside text makes it neither.
std::optional<std::vector<std::uint8_t>> ParseIPAddress(const std::string& text);

} // namespace qvpkg
