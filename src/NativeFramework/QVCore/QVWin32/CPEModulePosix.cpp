#include "QVWin32/CPEModule.h"

#include "QVCore/CExceptions.h"
#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CPath.h"
#include "QVWin32/CDescriptor.h"
#include "QVWin32/CPEModuleImpl.h"
#include "QVWin32/CSealedImage.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/ElfFile.h"
#include "QVWin32/FileVersion.h"
#include "QVWin32/SystemErrors.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <vector>

namespace QVWin32
{

using QVCore::CString;

namespace
{
constexpr std::size_t kInitialNameBuffer = 260;
constexpr std::size_t kMaxNameBuffer = 32256;

CDescriptor OpenReadOnly(const std::string& path)
{
    int fd = -1;
    do
    {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return CDescriptor(fd);
}

[[noreturn]] void ThrowNoHandle(const char16_t* function)
{
    throw QVCore::CInvalidOperationException(QVCore::LoadMessage(QVCore::IDS_HANDLE_INVALID),
                                             QV_SITE(function));
}

// The executable's path through /proc/self/exe, with the buffer growth of the system call it
// stands in for: a name that fills the buffer may have been cut, so the buffer doubles.
std::u16string ExecutablePath()
{
    for (std::size_t size = kInitialNameBuffer; size < kMaxNameBuffer; size *= 2)
    {
        std::vector<char> buffer(size);
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
        {
            CWin32Exception::ThrowLastError(std::nullopt, QV_SITE(u"QVWin32::CPEModule::GetModuleFileNameW"));
        }
        if (static_cast<std::size_t>(length) < buffer.size())
        {
            return CString::FromUtf8Lenient(
                std::string_view(buffer.data(), static_cast<std::size_t>(length)));
        }
    }
    throw QVCore::CInvalidOperationException(std::nullopt,
                                             QV_SITE(u"QVWin32::CPEModule::GetModuleFileNameW"));
}

// Refuses, before the loader sees it, a file that cannot be a library of this process.
void CheckLoadable(const CDescriptor& file, const std::u16string& message)
{
    std::array<std::uint8_t, SElfIdentity::kSize> header{};
    if (!file.ReadAt(0, header) || !SElfIdentity::Read(header).IsLoadableHere())
    {
        throw CWin32Exception(kErrorBadExeFormat, message, QV_SITE(u"QVWin32::CPEModule::Load"));
    }
}

void CheckLoadable(const std::string& path, const std::u16string& message)
{
    const CDescriptor file = OpenReadOnly(path);
    if (!file.IsOpen())
    {
        const std::uint32_t error =
            errno == ENOENT || errno == ENOTDIR ? kErrorModuleNotFound : Win32ErrorFromErrno(errno);
        throw CWin32Exception(error, message, QV_SITE(u"QVWin32::CPEModule::Load"));
    }
    CheckLoadable(file, message);
}

// The loader's handle for path, or failure 126 with message.
void* Open(const std::string& path, const std::u16string& message)
{
    void* handle = path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        ::dlerror();
        throw CWin32Exception(kErrorModuleNotFound, message, QV_SITE(u"QVWin32::CPEModule::Load"));
    }
    return handle;
}

bool ReadVersion(const CDescriptor& file, QVCore::CVersion& version)
{
    const auto words = FindVersionNote(&CDescriptor::ReadRange, const_cast<CDescriptor*>(&file));
    if (!words)
    {
        return false;
    }
    version = ToFileVersion(*words);
    return true;
}

// Whether the loader still holds a library under path.
bool StillLoaded(const std::string& path)
{
    void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr)
    {
        ::dlerror();
        return false;
    }
    ::dlclose(handle);
    return true;
}
} // namespace

void CPEModule::impl::Free() noexcept
{
    if (handle != nullptr && !borrowed)
    {
        ::dlclose(handle);
        // The loader knows a library by the name it was opened under. One that is never
        // unmapped (unique symbols keep a library in place) stays known as its image's
        // "/proc/self/fd/N"; were that number given to another image, loading that one would
        // hand back this library. Its descriptor stays open, so the number is never reused.
        if (image && StillLoaded(image->GetPath()))
        {
            image->Abandon();
        }
    }
    handle = nullptr;
    borrowed = false;
    image.reset();
}

CPEModule CPEModule::FromAddress(const void* address)
{
    Dl_info info{};
    link_map* map = nullptr;
    void* handle = nullptr;
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 && map != nullptr)
    {
        // Opening without loading only adds a reference to a library that stays loaded while
        // address lies in it; giving that reference back leaves the handle borrowed. The main
        // program's entry has no name and is opened as the null file.
        const bool mainProgram = map->l_name == nullptr || *map->l_name == '\0';
        handle = ::dlopen(mainProgram ? nullptr : map->l_name, RTLD_LAZY | RTLD_NOLOAD);
        if (handle != nullptr)
        {
            ::dlclose(handle);
        }
    }
    if (handle == nullptr)
    {
        ::dlerror();
    }
    return Borrowed(handle);
}

void CPEModule::Load(const char16_t* path)
{
    impl_->Free();
    const std::u16string message = path != nullptr ? path : u"";
    std::string file = CString::ToMultiByte(message);
    // A bare name is looked up along the loader's search path; anything else names a file, which
    // is checked first and handed to the loader by its full path so the module reports that path.
    if (file.find('/') != std::string::npos)
    {
        file = CString::ToMultiByte(QVCore::IO::CPath::GetFullPath(message.c_str()));
        CheckLoadable(file, message);
    }
    impl_->handle = Open(file, message);
}

void CPEModule::Load(CSealedImage image, const char16_t* name)
{
    impl_->Free();
    const std::u16string message = name != nullptr ? name : u"";
    CheckLoadable(image.GetDescriptor(), message);
    impl_->handle = Open(image.GetPath(), message);
    impl_->image = std::move(image);
}

void* CPEModule::GetProcAddress(const char* name) const
{
    constexpr const char16_t* kFunction = u"QVWin32::CPEModule::GetProcAddress";
    if (impl_->handle == nullptr)
    {
        ThrowNoHandle(kFunction);
    }
    ::dlerror();
    void* entry = name != nullptr ? ::dlsym(impl_->handle, name) : nullptr;
    if (entry == nullptr)
    {
        ::dlerror();
        throw CWin32Exception(kErrorProcNotFound, CString::FromUtf8Lenient(name != nullptr ? name : ""),
                              QV_SITE(kFunction));
    }
    return entry;
}

std::u16string CPEModule::GetModuleFileNameW() const
{
    if (impl_->handle == nullptr)
    {
        return ExecutablePath();
    }
    link_map* map = nullptr;
    if (::dlinfo(impl_->handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
    {
        ::dlerror();
        throw CWin32Exception(kErrorModuleNotFound, std::nullopt,
                              QV_SITE(u"QVWin32::CPEModule::GetModuleFileNameW"));
    }
    // The main program's entry carries no name.
    if (map->l_name == nullptr || *map->l_name == '\0')
    {
        return ExecutablePath();
    }
    return CString::FromUtf8Lenient(map->l_name);
}

bool CPEModule::GetVersion(QVCore::CVersion& version) const
{
    if (impl_->handle == nullptr)
    {
        ThrowNoHandle(u"QVWin32::CPEModule::GetVersion");
    }
    // A library loaded from an image is read from that image, the very bytes that were loaded.
    if (impl_->image)
    {
        return ReadVersion(impl_->image->GetDescriptor(), version);
    }
    const std::u16string path = GetModuleFileNameW();
    const CDescriptor file = OpenReadOnly(CString::ToMultiByte(path));
    if (!file.IsOpen())
    {
        CWin32Exception::ThrowLastError(path, QV_SITE(u"QVWin32::CPEModule::GetVersion"));
    }
    return ReadVersion(file, version);
}

} // namespace QVWin32
