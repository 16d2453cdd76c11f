/*
 * Holds a 4- or 16-byte address in a fixed 16-byte array with its used length and socket family,
 * and renders it as text through inet_ntop. The constructor picks the family from the length
 * alone, so GetBytes and ToString only ever see a length that matches the family.
 */
#include "QVNet/CIPAddress.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CString.h"
#include "QVNet/CSocketException.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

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

#ifndef _WIN32
// The socket error code of the same meaning as an inet_ntop errno (Windows gives the code itself).
std::uint32_t SocketErrorFromErrno(int error)
{
    constexpr std::uint32_t kWsaEFault = 10014;
    constexpr std::uint32_t kWsaEAfNoSupport = 10047;
    // Only EAFNOSUPPORT has its own code; every other errno maps to the bad-address code.
    return error == EAFNOSUPPORT ? kWsaEAfNoSupport : kWsaEFault;
}
#endif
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
        family_ = AF_INET;
    }
    else if (length == kIPv6Length)
    {
        family_ = AF_INET6;
    }
    else
    {
        throw QVCore::CArgumentException(u"address", u"Invalid address length",
                                         QV_SITE(u"QVNet::CIPAddress::CIPAddress"));
    }
    length_ = length;
    // Only the first length bytes are written; the rest of bytes_ stays zero, and GetBytes never
    // exposes it.
    std::memcpy(bytes_.data(), address, length);
}

std::span<const std::uint8_t> CIPAddress::GetBytes() const
{
    return std::span(bytes_).first(length_);
}

std::u16string CIPAddress::ToString() const
{
    char text[kMaxTextLength] = {};
    // inet_ntop returns null on failure; the code then comes from WSAGetLastError on Windows or
    // from errno elsewhere.
    if (inet_ntop(GetFamily(), GetBytes().data(), text, sizeof(text)) == nullptr)
    {
#ifdef _WIN32
        const auto code = static_cast<std::uint32_t>(::WSAGetLastError());
#else
        const std::uint32_t code = SocketErrorFromErrno(errno);
#endif
        throw Sockets::CSocketException(code, std::nullopt, QV_SITE(u"QVNet::CIPAddress::ToString"));
    }
    return QVCore::CString::ToWideChar(text);
}

} // namespace QVNet
