#pragma once

// The system's own store of trusted root certificates, where it has one.

#include <cstdint>
#include <optional>
#include <vector>

namespace QVWin32
{

// The DER encodings of the certificates in the local machine's and the user's "Root" stores on
// Windows; nullopt on POSIX, which has no store of its own (OpenSSL's locations serve instead). A
// store that cannot be opened gives no certificates.
std::optional<std::vector<std::vector<std::uint8_t>>> GetSystemRootCertificates();

} // namespace QVWin32
