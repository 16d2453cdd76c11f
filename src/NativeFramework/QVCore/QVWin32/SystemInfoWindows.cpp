#include "QVWin32/SystemInfo.h"

#include "QVCore/CString.h"
#include "QVWin32/SystemErrors.h"
#include "QVWin32/Win32Interop.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <climits>
#include <cstring>

extern "C" ULONG WINAPI RtlNtStatusToDosError(NTSTATUS status);

namespace QVWin32
{

std::uint32_t GetCurrentThreadId() noexcept
{
    return ::GetCurrentThreadId();
}

int GetStdOutputHandle() noexcept
{
    // The C runtime's descriptor of standard output, which stands for STD_OUTPUT_HANDLE.
    return 1;
}

const void* GetProgramEntryPoint() noexcept
{
    // The program's image header names its entry point; the image is mapped, so the header is there.
    const auto* image = reinterpret_cast<const std::uint8_t*>(::GetModuleHandleW(nullptr));
    IMAGE_DOS_HEADER dos{};
    std::memcpy(&dos, image, sizeof dos);
    IMAGE_NT_HEADERS64 nt{};
    std::memcpy(&nt, image + dos.e_lfanew, sizeof nt);
    return image + nt.OptionalHeader.AddressOfEntryPoint;
}

std::optional<std::string> GetEnvironmentText(const char* name)
{
    const std::optional<std::wstring> wideName = ToWide(name);
    if (!wideName)
    {
        return std::nullopt;
    }
    // The value may change between the calls that size and read it; read until it fits.
    std::wstring value(64, L'\0');
    for (;;)
    {
        SetLastError(ERROR_SUCCESS);
        const DWORD length =
            GetEnvironmentVariableW(wideName->c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0)
        {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
            {
                return std::nullopt;
            }
            return std::string();
        }
        if (length < value.size())
        {
            value.resize(length);
            return QVCore::CString::ToMultiByte(FromWide(value));
        }
        value.resize(length);
    }
}

std::uint32_t GenerateRandom(std::span<std::uint8_t> bytes) noexcept
{
    std::size_t filled = 0;
    while (filled < bytes.size())
    {
        const auto step = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - filled, ULONG_MAX));
        const NTSTATUS status =
            ::BCryptGenRandom(nullptr, bytes.data() + filled, step, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0)
        {
            return ::RtlNtStatusToDosError(status);
        }
        filled += step;
    }
    return 0;
}

} // namespace QVWin32
