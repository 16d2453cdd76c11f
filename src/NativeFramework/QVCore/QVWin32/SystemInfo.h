#pragma once

// What the system tells of the running program: its thread, its standard output, its entry point,
// its environment, and random bytes from the system's generator.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace QVWin32
{

// The system's id of the calling thread, as trace records show it.
std::uint32_t GetCurrentThreadId() noexcept;

// The descriptor of the process's standard output, as GetStdHandle(STD_OUTPUT_HANDLE) gives it.
int GetStdOutputHandle() noexcept;

// The address where the main program started, whatever loaded this library.
const void* GetProgramEntryPoint() noexcept;

// An environment variable's value, nothing when it is not set: on POSIX the bytes as set, on
// Windows the UTF-16 value in UTF-8 (the C runtime's getenv would pass it through the ANSI code
// page and lose what that cannot spell, such as a user folder's name).
std::optional<std::string> GetEnvironmentText(const char* name);

// Fills bytes from the system's cryptographic generator, as BCryptGenRandom does.
std::uint32_t GenerateRandom(std::span<std::uint8_t> bytes) noexcept;

} // namespace QVWin32
