#include "IPAddressText.h"

// The system's own parser, declared by a header of each system's sockets; kept apart from the files
// that include the packager's header, whose COM definitions the Windows one would redefine.
#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace qvpkg
{

std::optional<std::vector<std::uint8_t>> ParseIPAddress(const std::string& text)
{
    // inet_pton would stop at a NUL and take "10.0.0.1\u0000junk" for 10.0.0.1.
    if (text.find('\0') != std::string::npos)
    {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(16);
    if (inet_pton(AF_INET, text.c_str(), bytes.data()) == 1)
    {
        bytes.resize(4);
        return bytes;
    }
    if (inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1)
    {
        return bytes;
    }
    return std::nullopt;
}

} // namespace qvpkg
