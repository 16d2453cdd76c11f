#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace QVWin32
{

// A security identifier: revision, sub-authority count, a 48-bit authority (big-endian) and up to
// 15 sub-authorities (little-endian). On POSIX a user is S-1-22-1-<uid>, the form Samba gives such
// users; on Windows it is the SID of the process token's user.
class CSid
{
public:
    static constexpr std::size_t kHeaderSize = 8; // revision, count, authority
    static constexpr std::size_t kMaxSubAuthorities = 15;

    static CSid FromUnixUser(std::uint32_t uid);
    // The binary record as the system gives it; raises CArgumentException ("bytes") when it is
    // not one whole SID.
    static CSid FromBytes(std::span<const std::uint8_t> bytes);
    // The user the process runs as. A failing system call raises CWin32Exception.
    static CSid ForProcessUser();

    std::span<const std::uint8_t> GetBytes() const { return bytes_; }
    // "S-1-22-1-<uid>", "S-1-5-21-...": revision, authority and sub-authorities in decimal.
    std::u16string ToString() const;

    // The account's name and domain (on POSIX the host name). A SID without an account raises
    // CWin32Exception 1332.
    void LookupAccount(std::u16string& name, std::u16string& domain) const;

    friend bool operator==(const CSid&, const CSid&) = default;

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace QVWin32
