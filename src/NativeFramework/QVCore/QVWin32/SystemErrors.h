#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace QVWin32
{

// Win32 error codes raised by name; their texts are in SystemErrorText.
constexpr std::uint32_t kErrorInvalidFunction = 1;
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorPathNotFound = 3;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorInvalidData = 13;
constexpr std::uint32_t kErrorWriteFault = 29;
constexpr std::uint32_t kErrorSharingViolation = 32;
constexpr std::uint32_t kErrorLockViolation = 33;
constexpr std::uint32_t kErrorNotSupported = 50;
constexpr std::uint32_t kErrorFileExists = 80;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorModuleNotFound = 126;
constexpr std::uint32_t kErrorProcNotFound = 127;
constexpr std::uint32_t kErrorNegativeSeek = 131;
constexpr std::uint32_t kErrorBadExeFormat = 193;
constexpr std::uint32_t kErrorFileTooLarge = 223;
constexpr std::uint32_t kErrorNoUnicodeTranslation = 1113;
constexpr std::uint32_t kErrorNoneMapped = 1332;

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
