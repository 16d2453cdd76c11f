#pragma once

// COM initialisation of a thread. There is no COM runtime here, but the program's rules about
// initialising and uninitialising a thread still hold, so each thread keeps its own apartment state.

#include <cstdint>

namespace QVWin32
{

constexpr std::uint32_t COINIT_MULTITHREADED = 0x0;
constexpr std::uint32_t COINIT_APARTMENTTHREADED = 0x2;

constexpr std::uint32_t S_FALSE_ = 1;
constexpr std::uint32_t RPC_E_CHANGED_MODE = 0x80010106u;

// S_OK when this call initialised the thread, S_FALSE when it already was in that model (one more
// uninitialise is then owed), RPC_E_CHANGED_MODE when it already was in the other model (nothing
// owed).
std::uint32_t CoInitializeEx(void* reserved, std::uint32_t coInit) noexcept;

// Undoes one successful CoInitializeEx; the last one leaves the thread uninitialised.
void CoUninitialize() noexcept;

} // namespace QVWin32
