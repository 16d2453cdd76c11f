/*
 * Converts the UTF-16 path to multibyte, looks up its file information and returns the identity.
 * Any nonzero error code becomes a CWin32Exception that carries the path.
 */
#include "QVCore/IO/FileIdentity.h"

#include "QVCore/CString.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/FileInformation.h"

namespace QVCore::IO
{

FileIdentity GetFileIdentity(const char16_t* path)
{
    QVWin32::FileInformation information;
    const std::uint32_t error =
        QVWin32::GetFileInformationByName(CString::ToMultiByte(path), true, information);
    if (error != 0)
    {
        throw QVWin32::CWin32Exception(error, path, QV_SITE(u"QVCore::IO::GetFileIdentity"));
    }
    return information.identity;
}

} // namespace QVCore::IO
