#include "QVCore/StackFrames.h"

#include "QVWin32/Win32Interop.h"

#include <windows.h>

#include <algorithm>

namespace QVCore
{

__attribute__((noinline)) std::size_t CaptureStackFrames(std::size_t skip, std::span<void*> frames) noexcept
{
    // The call takes at most 62 frames to skip and to capture together on older systems; later
    // ones take more, and a short capture is still a capture.
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(frames.size(), 0xFFFF));
    return ::CaptureStackBackTrace(static_cast<DWORD>(skip + 1), wanted, frames.data(), nullptr);
}

bool FindStackFrameModule(std::uintptr_t address, std::uintptr_t& base, std::u16string& path)
{
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(address), &module))
    {
        return false;
    }
    // The end of a stack may hold words that are no return addresses; one below the module that
    // claims it is none of its own.
    if (address < reinterpret_cast<std::uintptr_t>(module))
    {
        return false;
    }
    wchar_t name[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(module, name, MAX_PATH);
    base = reinterpret_cast<std::uintptr_t>(module);
    path = QVWin32::FromWide(std::wstring_view(name, length));
    return true;
}

} // namespace QVCore
