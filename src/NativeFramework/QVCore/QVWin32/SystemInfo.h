#pragma once

// What the system tells of the running program: its thread, its standard output, its entry point,
// and random bytes from the system's generator.

#include <cstdint>
#include <span>

namespace QVWin32
{

// The system's id of the calling thread, as trace records show it.
std::uint32_t GetCurrentThreadId() noexcept;

// The descriptor of the process's standard output, as GetStdHandle(STD_OUTPUT_HANDLE) gives it.
int GetStdOutputHandle() noexcept;

// The address where the main program started, whatever loaded this library.
const void* GetProgramEntryPoint() noexcept;

// Fills bytes from the system's cryptographic generator, as BCryptGenRandom does.
std::uint32_t GenerateRandom(std::span<std::uint8_t> bytes) noexcept;

} // namespace QVWin32
