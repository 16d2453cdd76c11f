#include "QVWin32/CSid.h"

#include "Include/LittleEndianReader.h"
#include "QVCore/CString.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/SystemErrors.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace QVWin32
{

namespace
{
constexpr std::uint8_t kRevision = 1;
constexpr std::uint8_t kUnixUserAuthority = 22;
constexpr std::uint32_t kUnixUserRid = 1;
constexpr std::size_t kAuthorityEnd = 8;

void PutLe32(std::span<std::uint8_t, 4> target, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
    {
        target[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A sub-authority of the fixed-size record: always inside it.
std::uint32_t SubAuthority(std::span<const std::uint8_t, CSid::kSize> record, std::size_t offset)
{
    return QVPackager::CLittleEndianReader(record).U32(offset).value();
}
} // namespace

CSid CSid::FromUnixUser(std::uint32_t uid)
{
    CSid sid;
    sid.bytes_[0] = kRevision;
    sid.bytes_[1] = 2;
    sid.bytes_[kAuthorityEnd - 1] = kUnixUserAuthority;
    PutLe32(std::span(sid.bytes_).subspan<kAuthorityEnd, 4>(), kUnixUserRid);
    PutLe32(std::span(sid.bytes_).subspan<kAuthorityEnd + 4, 4>(), uid);
    return sid;
}

std::uint32_t CSid::Uid() const
{
    return SubAuthority(bytes_, kAuthorityEnd + 4);
}

std::u16string CSid::ToString() const
{
    return QVCore::CString::Format(u"S-%u-%u-%u-%u", static_cast<std::uint32_t>(bytes_[0]),
                                   static_cast<std::uint32_t>(bytes_[kAuthorityEnd - 1]),
                                   SubAuthority(bytes_, kAuthorityEnd), Uid());
}

void CSid::LookupAccount(std::u16string& name, std::u16string& domain) const
{
    constexpr const char16_t* kFunction = u"QVWin32::CSid::LookupAccount";
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwuid_r(static_cast<uid_t>(Uid()), &entry, buffer.data(), buffer.size(), &found);
    if (error != 0 || found == nullptr)
    {
        throw CWin32Exception(error != 0 ? Win32ErrorFromErrno(error) : kErrorNoneMapped, ToString(),
                              QV_SITE(kFunction));
    }
    std::array<char, HOST_NAME_MAX + 1> host{};
    if (::gethostname(host.data(), host.size() - 1) != 0)
    {
        CWin32Exception::ThrowLastError(std::nullopt, QV_SITE(kFunction));
    }
    name = QVCore::CString::FromUtf8Lenient(found->pw_name);
    domain = QVCore::CString::FromUtf8Lenient(host.data());
}

} // namespace QVWin32
