#include "QVWin32/CSealedImage.h"

#include "QVCore/CString.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/FileApi.h"
#include "QVWin32/SystemErrors.h"
#include "QVWin32/SystemInfo.h"
#include "QVWin32/Win32Interop.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <vector>

namespace QVWin32
{

namespace
{
constexpr const char16_t* kFunction = u"QVWin32::CSealedImage::CSealedImage";

[[noreturn]] void Throw(std::uint32_t error)
{
    throw CWin32Exception(error, std::nullopt, QV_SITE(kFunction));
}

// A name no other image has: random, with the label's letters and digits after it.
std::u16string UniqueName(const std::u16string& label)
{
    std::array<std::uint8_t, 12> random{};
    if (const std::uint32_t error = GenerateRandom(random))
    {
        Throw(error);
    }
    std::u16string name = u"qv-";
    for (std::uint8_t byte : random)
    {
        name += QVCore::CString::Format(u"%02x", static_cast<std::uint32_t>(byte));
    }
    name += u'-';
    for (char16_t c : label)
    {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                           c == u'.' || c == u'-' || c == u'_';
        name += plain ? c : u'_';
    }
    return name;
}

std::wstring TemporaryFolder()
{
    std::array<wchar_t, MAX_PATH + 2> buffer{};
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0 || length >= buffer.size())
    {
        Throw(length == 0 ? ::GetLastError() : ERROR_BUFFER_OVERFLOW);
    }
    return std::wstring(buffer.data(), length);
}
} // namespace

CSealedImage::CSealedImage(std::span<const std::uint8_t> bytes, const std::u16string& name)
{
    const std::u16string unique = UniqueName(name);
    const std::wstring path = TemporaryFolder() + std::wstring(unique.begin(), unique.end());
    path_ = QVCore::CString::ToMultiByte(FromWide(path));
    {
        // A new file only, shared with nobody while it is written.
        const HANDLE writer = ::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (writer == INVALID_HANDLE_VALUE)
        {
            Throw(::GetLastError());
        }
        std::uint32_t error = 0;
        const CDescriptor written(DescriptorOfHandle(writer, false, error));
        if (!written.IsOpen())
        {
            Throw(error);
        }
        std::size_t done = 0;
        if ((error = WriteFile(written.Get(), bytes.data(), bytes.size(), done)) != 0)
        {
            FILE_DISPOSITION_INFO remove{TRUE};
            ::SetFileInformationByHandle(writer, FileDispositionInfo, &remove, sizeof remove);
            Throw(error);
        }
    }
    // Held for reading, shared for reading only: from here on nobody writes, renames or deletes
    // the file. Between the two opens someone else could have; the bytes read back tell.
    const HANDLE reader = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (reader == INVALID_HANDLE_VALUE)
    {
        Throw(::GetLastError());
    }
    std::uint32_t error = 0;
    descriptor_ = CDescriptor(DescriptorOfHandle(reader, true, error));
    if (!descriptor_.IsOpen())
    {
        Throw(error);
    }
    std::vector<std::uint8_t> check(bytes.size() + 1);
    std::uint64_t read = 0;
    if ((error = ReadFileAt(descriptor_.Get(), 0, check, read)) != 0)
    {
        Throw(error);
    }
    if (read != bytes.size() || !std::equal(bytes.begin(), bytes.end(), check.begin()))
    {
        Throw(kErrorInvalidData);
    }
}

CSealedImage::~CSealedImage()
{
    if (descriptor_.IsOpen())
    {
        {
            const CDescriptor closing(descriptor_.Release());
        }
        // Fails while a loader still maps the file; it then stays in the temporary folder.
        if (const auto path = ToWide(path_))
        {
            ::DeleteFileW(path->c_str());
        }
    }
}

std::string CSealedImage::GetPath() const
{
    return path_;
}

} // namespace QVWin32
