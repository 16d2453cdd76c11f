#include "QVNet/CIPAddress.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CString.h"
#include "QVNet/CSocketException.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>

namespace QVNet
{

namespace
{
constexpr std::size_t kIPv4Length = 4;
constexpr std::size_t kIPv6Length = 16;
// The longest text the conversion may write, terminator included.
constexpr std::size_t kMaxTextLength = 128;

// The socket error code of the same meaning as an inet_ntop errno.
std::uint32_t SocketErrorFromErrno(int error)
{
    constexpr std::uint32_t kWsaEFault = 10014;
    constexpr std::uint32_t kWsaEAfNoSupport = 10047;
    return error == EAFNOSUPPORT ? kWsaEAfNoSupport : kWsaEFault;
}
} // namespace

CIPAddress::CIPAddress(const std::uint8_t* address, std::size_t length)
{
    if (address == nullptr)
    {
        throw QVCore::CArgumentNullException(u"address", std::nullopt,
                                             QV_SITE(u"QVNet::CIPAddress::CIPAddress"));
    }
    if (length == kIPv4Length)
    {
        storage_.v4.sin_family = AF_INET;
        std::memcpy(&storage_.v4.sin_addr, address, length);
    }
    else if (length == kIPv6Length)
    {
        storage_.v6.sin6_family = AF_INET6;
        std::memcpy(&storage_.v6.sin6_addr, address, length);
    }
    else
    {
        throw QVCore::CArgumentException(u"address", u"Invalid address length",
                                         QV_SITE(u"QVNet::CIPAddress::CIPAddress"));
    }
}

std::span<const std::uint8_t> CIPAddress::GetBytes() const
{
    if (GetFamily() == AF_INET)
    {
        return {reinterpret_cast<const std::uint8_t*>(&storage_.v4.sin_addr), kIPv4Length};
    }
    return {reinterpret_cast<const std::uint8_t*>(&storage_.v6.sin6_addr), kIPv6Length};
}

std::u16string CIPAddress::ToString() const
{
    char text[kMaxTextLength] = {};
    if (inet_ntop(GetFamily(), GetBytes().data(), text, sizeof(text)) == nullptr)
    {
        throw Sockets::CSocketException(SocketErrorFromErrno(errno), std::nullopt,
                                        QV_SITE(u"QVNet::CIPAddress::ToString"));
    }
    return QVCore::CString::ToWideChar(text);
}

} // namespace QVNet
