#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace QVWin32
{

// A security identifier. A Unix user is S-1-22-1-<uid>, the form Samba gives such users.
class CSid
{
public:
    static constexpr std::size_t kSize = 16; // revision, count, authority, two sub-authorities

    static CSid FromUnixUser(std::uint32_t uid);

    // The binary record: revision 1, two sub-authorities, authority 22 (big-endian, 6 bytes), then
    // the sub-authorities 1 and uid (little-endian).
    std::span<const std::uint8_t> GetBytes() const { return bytes_; }

    // "S-1-22-1-<uid>".
    std::u16string ToString() const;

    // The account's name and domain (the host name). A user without an account entry raises
    // CWin32Exception 1332.
    void LookupAccount(std::u16string& name, std::u16string& domain) const;

    friend bool operator==(const CSid&, const CSid&) = default;

private:
    std::uint32_t Uid() const;

    std::array<std::uint8_t, kSize> bytes_{};
};

} // namespace QVWin32
