/*
 * Gives CSid its POSIX meaning. The process user is the effective uid in the Unix-user form, and
 * an account's name comes from the password database, with the host name as its domain.
 */
#include "QVWin32/CSid.h"

#include "Include/LittleEndianReader.h"
#include "QVCore/CString.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/SystemErrors.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <vector>

namespace QVWin32
{

namespace
{
constexpr std::size_t kUnixUserSize = CSid::kHeaderSize + 8;
constexpr std::uint8_t kUnixUserAuthority = 22;
} // namespace

CSid CSid::ForProcessUser()
{
    return FromUnixUser(::geteuid());
}

void CSid::LookupAccount(std::u16string& name, std::u16string& domain) const
{
    constexpr const char16_t* kFunction = u"QVWin32::CSid::LookupAccount";
    // Only the Unix-user form names an account here.
    if (bytes_.size() != kUnixUserSize || bytes_[CSid::kHeaderSize - 1] != kUnixUserAuthority)
    {
        // Only a 16-byte SID whose last authority byte is 22 qualifies; any other SID raises "none
        // mapped" carrying its text.
        throw CWin32Exception(kErrorNoneMapped, ToString(), QV_SITE(kFunction));
    }
    // The uid is the second sub-authority, after the RID word at offset 8.
    const std::uint32_t uid = QVPackager::CLittleEndianReader(bytes_).U32(CSid::kHeaderSize + 4).value();
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found);
    // No error and no entry means no such uid; a nonzero result, such as ERANGE for a short
    // buffer, is mapped from errno form.
    if (error != 0 || found == nullptr)
    {
        throw CWin32Exception(error != 0 ? Win32ErrorFromErrno(error) : kErrorNoneMapped, ToString(),
                              QV_SITE(kFunction));
    }
    std::array<char, HOST_NAME_MAX + 1> host{};
    // Passing one byte less than the zero-filled array keeps a terminator even when a long host
    // name is cut short.
    if (::gethostname(host.data(), host.size() - 1) != 0)
    {
        CWin32Exception::ThrowLastError(std::nullopt, QV_SITE(kFunction));
    }
    name = QVCore::CString::FromUtf8Lenient(found->pw_name);
    domain = QVCore::CString::FromUtf8Lenient(host.data());
}

} // namespace QVWin32
