/*
 * Whole-file helpers built on the QVWin32 layer and CFileStream: an existence test that treats
 * "not found" errors as false, a read of the full content with an optional byte-range lock, and a
 * folder flush. Error codes from the platform calls become CWin32Exception.
 */
#include "QVCore/IO/CFile.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CFileStream.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/FileInformation.h"
#include "QVWin32/FileSystem.h"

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
    QVWin32::FileInformation info;
    // A zero code means info was filled in; any other value is the error code sorted below.
    const std::uint32_t code = QVWin32::GetFileInformationByName(CString::ToMultiByte(filePath), true, info);
    if (code == 0)
    {
        // An existing directory counts as "no file" rather than as an error.
        return info.kind != QVWin32::FileKind::Directory;
    }
    // File not found, path not found and device not ready all mean "no such file".
    if (code == 2 || code == 3 || code == 21)
    {
        return false;
    }
    throw QVWin32::CWin32Exception(code, std::nullopt, QV_SITE(u"QVCore::IO::CFile::Exists"));
}

std::vector<std::uint8_t> CFile::ReadAllBytes(const char16_t* filePath, bool lockWhileReading)
{
    // OPEN_EXISTING makes a missing file raise from the CFileStream constructor. Sharing read and
    // write leaves other readers and writers free to open the file meanwhile.
    CFileStream file(filePath, QVWin32::GENERIC_READ, QVWin32::FILE_SHARE_READ | QVWin32::FILE_SHARE_WRITE,
                     nullptr, QVWin32::OPEN_EXISTING, QVWin32::FILE_ATTRIBUTE_NORMAL);
    const auto length = static_cast<std::int64_t>(file.GetLength());
    // An empty file is never locked, because Lock refuses a length below 1.
    const bool locked = lockWhileReading && length > 0;
    if (locked)
    {
        file.Lock(0, length);
    }
    // Sized to the length seen before reading; if the file grew after that, the growth is not
    // read.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    std::size_t done = 0;
    // The file may shrink meanwhile when nobody locks it; what is there is what is read.
    while (done < bytes.size())
    {
        const std::size_t n = file.Read(bytes.data() + done, bytes.size() - done);
        if (n == 0)
        {
            break;
        }
        done += n;
    }
    bytes.resize(done);
    if (locked)
    {
        // Unlocks exactly the range locked above, using the length taken before the read, even
        // when fewer bytes were read.
        file.Unlock(0, length);
    }
    return bytes;
}

void CFile::FlushFolder(const char16_t* folderPath)
{
    constexpr const char16_t* kFunction = u"QVCore::IO::CFile::FlushFolder";
    if (folderPath == nullptr)
    {
        throw CArgumentNullException(u"folderPath", std::nullopt, QV_SITE(kFunction));
    }
    // An empty path becomes ".", so the current folder is flushed.
    const std::u16string folder = *folderPath == 0 ? std::u16string(u".") : std::u16string(folderPath);
    if (const std::uint32_t error = QVWin32::FlushFolderBuffers(CString::ToMultiByte(folder)); error != 0)
    {
        throw QVWin32::CWin32Exception(error, folder, QV_SITE(kFunction));
    }
}

} // namespace QVCore::IO
