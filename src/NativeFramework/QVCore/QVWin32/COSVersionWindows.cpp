#include "QVWin32/COSVersion.h"

#include "QVWin32/CWin32Exception.h"

#include <windows.h>

extern "C" NTSTATUS WINAPI RtlGetVersion(OSVERSIONINFOW* information);
extern "C" ULONG WINAPI RtlNtStatusToDosError(NTSTATUS status);

namespace QVWin32
{

COSVersion::COSVersion()
{
    // RtlGetVersion tells the running system whatever the program's manifest claims to support
    // (GetVersionEx stops at the newest version the manifest names).
    OSVERSIONINFOW information{};
    information.dwOSVersionInfoSize = sizeof information;
    const NTSTATUS status = ::RtlGetVersion(&information);
    if (status < 0)
    {
        throw CWin32Exception(::RtlNtStatusToDosError(status), std::nullopt,
                              QV_SITE(u"QVWin32::COSVersion::COSVersion"));
    }
    major_ = information.dwMajorVersion;
    minor_ = information.dwMinorVersion;
    build_ = information.dwBuildNumber;
    languageId_ = ::GetUserDefaultLangID();
}

} // namespace QVWin32
