/*
 * Tests that CIPAddress accepts only 4- or 16-byte addresses, reports AF_INET or AF_INET6, formats
 * the standard text forms and compares addresses by family and bytes.
 */
#include "QVCore/CArgumentException.h"
#include "QVNet/CIPAddress.h"
#include "support/Raised.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif
#include <vector>

using QVNet::CIPAddress;
using QVTest::Raised;

namespace
{

TEST(CIPAddress, FourAndSixteenBytesGiveTheStandardTextForms)
{
    struct SCase
    {
        std::vector<std::uint8_t> bytes;
        int family;
        const char16_t* text;
    };
    // The IPv6 cases cover compressing the longest zero run, the all-zero "::" form, the
    // IPv4-mapped form with a dotted tail, and a link-local address.
    const SCase cases[] = {
        {{192, 0, 2, 1}, AF_INET, u"192.0.2.1"},
        {{0, 0, 0, 0}, AF_INET, u"0.0.0.0"},
        {{255, 255, 255, 255}, AF_INET, u"255.255.255.255"},
        {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, AF_INET6, u"2001:db8::1"},
        {std::vector<std::uint8_t>(16, 0), AF_INET6, u"::"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 1, 2, 3}, AF_INET6, u"::ffff:10.1.2.3"},
        {{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0},
         AF_INET6,
         u"fe80::1234:5678:9abc:def0"},
    };
    for (const auto& c : cases)
    {
        const CIPAddress address(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(c.family, address.GetFamily());
        EXPECT_EQ(c.text, address.ToString());
        EXPECT_TRUE(std::ranges::equal(c.bytes, address.GetBytes()));
    }
}

TEST(CIPAddress, OtherLengthsAndNullBytesAreRefused)
{
    const std::uint8_t bytes[17] = {};
    // Every other length, including 0 and 17, gets the same parameter name and message. The
    // 17-byte zero array covers the longest case.
    for (std::size_t length : {0u, 1u, 3u, 5u, 6u, 15u, 17u})
    {
        auto raised = Raised<QVCore::CArgumentException>([&] { CIPAddress(bytes, length); });
        ASSERT_TRUE(raised) << length;
        EXPECT_EQ(u"address", raised->GetParamName());
        EXPECT_EQ(u"Invalid address length", raised->GetRawMessage());
    }
    // A null pointer is refused as null even with the valid length 4.
    auto raised = Raised<QVCore::CArgumentNullException>([] { CIPAddress(nullptr, 4); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(u"address", raised->GetParamName());
}

TEST(CIPAddress, EqualityComparesFamilyAndBytes)
{
    const std::uint8_t zeros[16] = {};
    const std::uint8_t one[4] = {0, 0, 0, 1};
    EXPECT_EQ(CIPAddress(one, 4), CIPAddress(one, 4));
    // The same zero bytes as 4 and as 16 bytes give different families, so the addresses are
    // unequal.
    EXPECT_NE(CIPAddress(zeros, 4), CIPAddress(zeros, 16));
    EXPECT_NE(CIPAddress(zeros, 4), CIPAddress(one, 4));
}

} // namespace
