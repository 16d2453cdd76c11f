#include "QVWin32/SystemInfo.h"

#include "QVWin32/SystemErrors.h"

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
