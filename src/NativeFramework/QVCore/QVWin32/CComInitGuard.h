#pragma once

namespace QVWin32
{

// COM initialised for the calling thread, in the multi-threaded model, for the guard's scope. A
// thread already in the other model is accepted as it is and left so.
class CComInitGuard
{
public:
    // A failure other than the changed-mode code raises CComException with its HRESULT.
    CComInitGuard();
    CComInitGuard(const CComInitGuard&) = delete;
    CComInitGuard& operator=(const CComInitGuard&) = delete;
    ~CComInitGuard();

    // Whether destruction uninitialises (this guard's initialisation counted).
    bool WillUninitialize() const { return uninitialize_; }

private:
    bool uninitialize_ = false;
};

} // namespace QVWin32
