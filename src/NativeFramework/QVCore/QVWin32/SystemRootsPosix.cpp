/*
 * POSIX has no certificate store of its own, so this always gives nullopt.
 */
#include "QVWin32/SystemRoots.h"

namespace QVWin32
{

std::optional<std::vector<std::vector<std::uint8_t>>> GetSystemRootCertificates()
{
    return std::nullopt;
}

} // namespace QVWin32
