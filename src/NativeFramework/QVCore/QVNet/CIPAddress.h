#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace QVNet
{

// An IPv4 or IPv6 address taken byte for byte in network order.
class CIPAddress
{
public:
    // 4 bytes make an IPv4 address, 16 an IPv6 one. A null pointer raises CArgumentNullException
    // ("address"); any other length CArgumentException ("address", "Invalid address length").
    CIPAddress(const std::uint8_t* address, std::size_t length);

    // AF_INET or AF_INET6, as the system numbers them.
    int GetFamily() const { return family_; }
    std::span<const std::uint8_t> GetBytes() const;

    // The standard text form ("192.0.2.1", "2001:db8::1"); a failing conversion raises
    // QVNet::Sockets::CSocketException with the socket error code.
    std::u16string ToString() const;

    friend bool operator==(const CIPAddress& left, const CIPAddress& right)
    {
        return left.GetFamily() == right.GetFamily() && std::ranges::equal(left.GetBytes(), right.GetBytes());
    }

private:
    int family_ = 0;
    std::size_t length_ = 0;
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace QVNet
