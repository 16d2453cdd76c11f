#include "QVDeployment/DeployerClient/DeployerCoreFile.h"

#include "QVCore/CGuid.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CFileStream.h"
#include "QVWin32/CWin32Exception.h"

#include <cstdio>

#include <unistd.h>

namespace QVDeployment
{

void WriteDeployerCoreFile(const std::u16string& path, const std::vector<std::uint8_t>& bytes)
{
    const std::u16string staging = path + u"." + QVCore::CGuid::NewGuid().ToString() + u".tmp";
    const std::string stagingFile = QVCore::CString::ToMultiByte(staging);
    try
    {
        QVCore::IO::CFileStream file(staging.c_str(), QVWin32::GENERIC_READ | QVWin32::GENERIC_WRITE, 0,
                                     nullptr, QVWin32::CREATE_ALWAYS, QVWin32::FILE_ATTRIBUTE_NORMAL);
        file.Write(bytes.data(), bytes.size());
        file.Close();
        if (::rename(stagingFile.c_str(), QVCore::CString::ToMultiByte(path).c_str()) != 0)
        {
            QVWin32::CWin32Exception::ThrowLastError(path, QV_SITE(u"QVDeployment::WriteDeployerCoreFile"));
        }
    }
    catch (...)
    {
        ::unlink(stagingFile.c_str());
        throw;
    }
}

} // namespace QVDeployment
