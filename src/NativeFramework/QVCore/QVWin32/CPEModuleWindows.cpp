#include "QVWin32/CPEModule.h"

#include "Include/LittleEndianReader.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CPath.h"
#include "QVWin32/CDescriptor.h"
#include "QVWin32/CPEModuleImpl.h"
#include "QVWin32/CSealedImage.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/FileApi.h"
#include "QVWin32/FileVersion.h"
#include "QVWin32/SystemErrors.h"
#include "QVWin32/Win32Interop.h"

#include <windows.h>

#include <array>
#include <optional>
#include <vector>

namespace QVWin32
{

using QVCore::CString;

namespace
{
constexpr const char16_t* kLoadSite = u"QVWin32::CPEModule::Load";
constexpr std::size_t kInitialNameBuffer = 260;
constexpr std::size_t kMaxNameBuffer = 32256;
// Where the loader looks for a library's own imports: beside the library and in System32, never
// the current folder, the program's folder or PATH.
constexpr DWORD kSearchFlags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

// The PE layout: "MZ", the offset of the "PE\0\0" signature at 0x3C, the machine after it.
constexpr std::size_t kHeaderBytes = 4096;
constexpr std::size_t kNewHeaderOffsetAt = 0x3C;
constexpr std::uint16_t kDosMagic = 0x5A4D;
constexpr std::uint32_t kPeSignature = 0x00004550;
constexpr std::uint16_t kMachineAmd64 = 0x8664;

[[noreturn]] void ThrowNoHandle(const char16_t* function)
{
    throw QVCore::CInvalidOperationException(QVCore::LoadMessage(QVCore::IDS_HANDLE_INVALID),
                                             QV_SITE(function));
}

std::wstring Wide(std::u16string_view text)
{
    return std::wstring(text.begin(), text.end());
}

// Whether the first bytes of a file are those of an x86-64 PE image.
bool IsLoadableHere(std::span<const std::uint8_t> bytes)
{
    const QVPackager::CLittleEndianReader reader(bytes);
    const auto newHeader = reader.U32(kNewHeaderOffsetAt);
    if (reader.U16(0) != kDosMagic || !newHeader)
    {
        return false;
    }
    return reader.U32(*newHeader) == kPeSignature && reader.U16(std::size_t{*newHeader} + 4) == kMachineAmd64;
}

// Refuses, before the loader sees it, a file that cannot be a library of this process.
void CheckLoadable(const CDescriptor& file, const std::u16string& message)
{
    std::vector<std::uint8_t> header(kHeaderBytes);
    std::uint64_t read = 0;
    if (ReadFileAt(file.Get(), 0, header, read) != 0 ||
        !IsLoadableHere(std::span(header).first(static_cast<std::size_t>(read))))
    {
        throw CWin32Exception(kErrorBadExeFormat, message, QV_SITE(kLoadSite));
    }
}

void CheckLoadable(const std::u16string& path, const std::u16string& message)
{
    std::uint32_t error = 0;
    const CDescriptor file(OpenFile(CString::ToMultiByte(path), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                    error));
    if (!file.IsOpen())
    {
        const bool missing = error == kErrorFileNotFound || error == kErrorPathNotFound;
        throw CWin32Exception(missing ? kErrorModuleNotFound : error, message, QV_SITE(kLoadSite));
    }
    CheckLoadable(file, message);
}

// The loader's handle for a full path, or failure 126 with message.
HMODULE Open(const std::u16string& path, DWORD flags, const std::u16string& message)
{
    const HMODULE handle = path.empty() ? nullptr : ::LoadLibraryExW(Wide(path).c_str(), nullptr, flags);
    if (handle == nullptr)
    {
        throw CWin32Exception(kErrorModuleNotFound, message, QV_SITE(kLoadSite));
    }
    return handle;
}

bool HasSeparator(std::u16string_view path)
{
    return path.find_first_of(u"\\/") != std::u16string_view::npos;
}
} // namespace

void CPEModule::impl::Free() noexcept
{
    if (handle != nullptr && !borrowed)
    {
        ::FreeLibrary(static_cast<HMODULE>(handle));
    }
    handle = nullptr;
    borrowed = false;
    image.reset();
}

CPEModule CPEModule::FromAddress(const void* address)
{
    // Without a new reference: the module stays loaded while address lies in it.
    HMODULE handle = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &handle))
    {
        handle = nullptr;
    }
    return Borrowed(handle);
}

void CPEModule::Load(const char16_t* path)
{
    impl_->Free();
    const std::u16string message = path != nullptr ? path : u"";
    // A bare name is a system library, looked up in System32 only; anything else names a file,
    // which is checked first and handed to the loader by its full path.
    if (!HasSeparator(message))
    {
        impl_->handle = Open(message, LOAD_LIBRARY_SEARCH_SYSTEM32, message);
        return;
    }
    const std::u16string file = QVCore::IO::CPath::GetFullPath(message.c_str());
    CheckLoadable(file, message);
    impl_->handle = Open(file, kSearchFlags, message);
}

void CPEModule::Load(CSealedImage image, const char16_t* name)
{
    impl_->Free();
    const std::u16string message = name != nullptr ? name : u"";
    CheckLoadable(image.GetDescriptor(), message);
    impl_->handle = Open(CString::ToWideChar(image.GetPath()), kSearchFlags, message);
    impl_->image = std::move(image);
}

void* CPEModule::GetProcAddress(const char* name) const
{
    constexpr const char16_t* kFunction = u"QVWin32::CPEModule::GetProcAddress";
    if (impl_->handle == nullptr)
    {
        ThrowNoHandle(kFunction);
    }
    const FARPROC entry =
        name != nullptr ? ::GetProcAddress(static_cast<HMODULE>(impl_->handle), name) : nullptr;
    if (entry == nullptr)
    {
        throw CWin32Exception(kErrorProcNotFound, CString::FromUtf8Lenient(name != nullptr ? name : ""),
                              QV_SITE(kFunction));
    }
    return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(entry));
}

std::u16string CPEModule::GetModuleFileNameW() const
{
    // A name that fills the buffer may have been cut, so the buffer doubles.
    for (std::size_t size = kInitialNameBuffer; size < kMaxNameBuffer; size *= 2)
    {
        std::vector<wchar_t> buffer(size);
        const DWORD length = ::GetModuleFileNameW(static_cast<HMODULE>(impl_->handle), buffer.data(),
                                                  static_cast<DWORD>(size));
        if (length == 0)
        {
            throw CWin32Exception(::GetLastError(), std::nullopt,
                                  QV_SITE(u"QVWin32::CPEModule::GetModuleFileNameW"));
        }
        if (length < size)
        {
            return FromWide(std::wstring_view(buffer.data(), length));
        }
    }
    throw QVCore::CInvalidOperationException(std::nullopt,
                                             QV_SITE(u"QVWin32::CPEModule::GetModuleFileNameW"));
}

bool CPEModule::GetVersion(QVCore::CVersion& version) const
{
    if (impl_->handle == nullptr)
    {
        ThrowNoHandle(u"QVWin32::CPEModule::GetVersion");
    }
    // A library loaded from an image is read from that image, the very bytes that were loaded.
    const std::u16string path =
        impl_->image ? CString::ToWideChar(impl_->image->GetPath()) : GetModuleFileNameW();
    return GetFileVersion(path.c_str(), version);
}

} // namespace QVWin32
