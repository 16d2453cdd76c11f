/*
 * Balances CoInitializeEx with CoUninitialize only when this guard's call succeeded.
 */
#include "QVWin32/CComInitGuard.h"

#include "QVWin32/CComException.h"
#include "QVWin32/ComApartment.h"

namespace QVWin32
{

CComInitGuard::CComInitGuard()
{
    const std::uint32_t hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Non-negative HRESULTs succeed, including an already-initialised thread, so they need
    // uninitialising too.
    if (static_cast<std::int32_t>(hr) >= 0)
    {
        uninitialize_ = true;
    }
    else if (hr != RPC_E_CHANGED_MODE)
    {
        throw CComException(hr, std::nullopt, QV_SITE(u"QVWin32::CComInitGuard::CComInitGuard"));
    }
}

CComInitGuard::~CComInitGuard()
{
    if (uninitialize_)
    {
        CoUninitialize();
    }
}

} // namespace QVWin32
