#include "QVCore/IO/CFile.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CString.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/SystemErrors.h"

#include <sys/stat.h>

#include <cerrno>

namespace QVCore::IO
{

bool CFile::Exists(const char16_t* filePath)
{
    if (filePath == nullptr)
    {
        throw CArgumentNullException(u"filePath", std::nullopt, QV_SITE(u"QVCore::IO::CFile::Exists"));
    }
    if (*filePath == 0)
    {
        return false;
    }
    struct stat info
    {
    };
    if (::stat(CString::ToMultiByte(filePath).c_str(), &info) == 0)
    {
        return !S_ISDIR(info.st_mode);
    }
    const std::uint32_t code = QVWin32::Win32ErrorFromErrno(errno);
    // File not found, path not found and device not ready all mean "no such file".
    if (code == 2 || code == 3 || code == 21)
    {
        return false;
    }
    throw QVWin32::CWin32Exception(code, std::nullopt, QV_SITE(u"QVCore::IO::CFile::Exists"));
}

} // namespace QVCore::IO
