#include "QVCore/IO/FileIdentity.h"

#include "QVCore/CString.h"
#include "QVWin32/CWin32Exception.h"

#include <sys/stat.h>

namespace QVCore::IO
{

FileIdentity ToFileIdentity(const struct stat& status)
{
    constexpr std::int64_t kNsPerSecond = 1'000'000'000;
    FileIdentity identity;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = static_cast<std::uint64_t>(status.st_size);
    identity.modifiedNs = status.st_mtim.tv_sec * kNsPerSecond + status.st_mtim.tv_nsec;
    identity.changedNs = status.st_ctim.tv_sec * kNsPerSecond + status.st_ctim.tv_nsec;
    return identity;
}

FileIdentity GetFileIdentity(const char16_t* path)
{
    struct stat status
    {
    };
    if (::stat(CString::ToMultiByte(path).c_str(), &status) != 0)
    {
        QVWin32::CWin32Exception::ThrowLastError(path, QV_SITE(u"QVCore::IO::GetFileIdentity"));
    }
    return ToFileIdentity(status);
}

} // namespace QVCore::IO
