#include "QVWin32/FileVersion.h"

#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"
#include "QVWin32/CDescriptor.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/FileApi.h"

#include <windows.h>

#include <vector>

namespace QVWin32
{

bool GetFileVersion(const char16_t* path, QVCore::CVersion& version)
{
    using QVCore::CString;
    // The same refusal as for any file that cannot be read, before the resource is looked for.
    std::uint32_t error = 0;
    const CDescriptor file(OpenFile(CString::ToMultiByte(path), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, error));
    if (!file.IsOpen())
    {
        throw CWin32Exception(error,
                              CString::Format(QVCore::LoadMessage(QVCore::IDS_FILE_STREAM_CREATE), path),
                              QV_SITE(u"QVWin32::GetFileVersion"));
    }
    // The version resource is read as data: the file is mapped, never run.
    const std::u16string text(path);
    const std::wstring name(text.begin(), text.end());
    const DWORD size = ::GetFileVersionInfoSizeExW(FILE_VER_GET_NEUTRAL, name.c_str(), nullptr);
    if (size == 0)
    {
        return false;
    }
    std::vector<std::uint8_t> resource(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!::GetFileVersionInfoExW(FILE_VER_GET_NEUTRAL, name.c_str(), 0, size, resource.data()) ||
        !::VerQueryValueW(resource.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
        fixed == nullptr || length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != VS_FFI_SIGNATURE)
    {
        return false;
    }
    version = ToFileVersion({fixed->dwFileVersionMS, fixed->dwFileVersionLS});
    return true;
}

} // namespace QVWin32
