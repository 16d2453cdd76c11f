/*
 * Tracks each thread's COM initialisation as a thread-local model and count. The first
 * CoInitializeEx fixes the model, and later calls of the same model add to the count.
 * CoUninitialize removes one, never going below zero.
 */
#include "QVWin32/ComApartment.h"

namespace QVWin32
{

namespace
{
struct SApartment
{
    std::uint32_t model = 0;
    std::uint32_t count = 0;
};

thread_local SApartment apartment;

constexpr std::uint32_t kModelMask = COINIT_APARTMENTTHREADED;
} // namespace

std::uint32_t CoInitializeEx(void* /*reserved*/, std::uint32_t coInit) noexcept
{
    // Only the apartment bit decides the model; all other flag bits are ignored.
    const std::uint32_t model = coInit & kModelMask;
    if (apartment.count == 0)
    {
        apartment.model = model;
        apartment.count = 1;
        return 0;
    }
    if (apartment.model != model)
    {
        return RPC_E_CHANGED_MODE;
    }
    ++apartment.count;
    return S_FALSE_;
}

void CoUninitialize() noexcept
{
    if (apartment.count > 0)
    {
        --apartment.count;
    }
}

} // namespace QVWin32
