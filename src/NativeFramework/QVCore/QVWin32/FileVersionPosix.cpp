/*
 * Reads a library's version on POSIX by opening it read-only through OpenFile and searching its
 * ELF version note. A file that cannot be opened throws CWin32Exception carrying the open error.
 */
#include "QVWin32/FileVersion.h"

#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"
#include "QVWin32/CDescriptor.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/ElfFile.h"
#include "QVWin32/FileApi.h"

namespace QVWin32
{

bool GetFileVersion(const char16_t* path, QVCore::CVersion& version)
{
    using QVCore::CString;
    std::uint32_t error = 0;
    CDescriptor file(OpenFile(CString::ToMultiByte(path), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, error));
    if (!file.IsOpen())
    {
        throw CWin32Exception(error,
                              CString::Format(QVCore::LoadMessage(QVCore::IDS_FILE_STREAM_CREATE), path),
                              QV_SITE(u"QVWin32::GetFileVersion"));
    }
    // FindVersionNote reads the file through the descriptor's ReadRange; when it finds nothing,
    // false is returned and version is left unchanged.
    const auto words = FindVersionNote(&CDescriptor::ReadRange, &file);
    if (!words)
    {
        return false;
    }
    version = ToFileVersion(*words);
    return true;
}

} // namespace QVWin32
