#pragma once

#include <cstddef>
#include <cstdint>

namespace QVCore::Security::Cryptography
{

// Random bytes from the system's cryptographic generator.
class CRandomNumberGenerator
{
public:
    CRandomNumberGenerator();
    // A null data raises CArgumentNullException "data", a dataSize of 0 CArgumentException
    // "dataSize" "Cannot be empty"; a generator failure CWin32Exception StatusUnsuccessful.
    void GetBytes(std::uint8_t* data, std::size_t dataSize);
};

} // namespace QVCore::Security::Cryptography
