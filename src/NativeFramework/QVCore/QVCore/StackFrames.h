#pragma once

// What stack capture asks of the system: the return addresses on the calling thread's stack, and
// the loaded module that holds an address.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace QVCore
{

// Fills frames with the return addresses of the calling stack, innermost first, without this
// routine's own frame and the skip frames above it; returns how many it filled.
std::size_t CaptureStackFrames(std::size_t skip, std::span<void*> frames) noexcept;

// The base address and file path of the loaded module that holds address; false when none does.
bool FindStackFrameModule(std::uintptr_t address, std::uintptr_t& base, std::u16string& path);

} // namespace QVCore
