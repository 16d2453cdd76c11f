#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace QVWin32
{

// The Windows system message for a Win32 error code or an HRESULT of the Win32 facility
// (0x8007xxxx), without trailing line breaks; nullopt when the system has no text for it.
// Only the codes this program can produce are known.
std::optional<std::u16string_view> SystemErrorText(std::uint32_t code) noexcept;

// The Win32 error code of the same meaning as a POSIX errno value.
std::uint32_t Win32ErrorFromErrno(int error) noexcept;

// HRESULT_FROM_WIN32: codes above 0 get the Win32 facility; 0 and HRESULTs pass unchanged.
constexpr std::uint32_t HResultFromWin32(std::uint32_t code) noexcept
{
    return static_cast<std::int32_t>(code) <= 0 ? code : (0x80070000u | (code & 0xFFFFu));
}

} // namespace QVWin32
