// The one export of the reference deployer core library.

#include "CDeployerCore.h"
#include "QVCore/CGuid.h"

#include <new>

QV_VERSION_NOTE(QV_VERSION_MAJOR, QV_VERSION_MINOR, QV_VERSION_BUILD, QV_VERSION_REVISION);

extern "C" QV_EXPORT HRESULT CreateDeployer(const IID* iid, void** object)
{
    // Both pointers are required. After this check *object is cleared, so every failure below
    // leaves it null.
    if (iid == nullptr || object == nullptr)
    {
        return E_POINTER;
    }
    *object = nullptr;
    if (!QVCore::IsEqualGuid(*iid, QVDeployment::IID_IDeployerCore))
    {
        return E_NOINTERFACE;
    }
    auto* core = new (std::nothrow) QVDeployerCore::CDeployerCore();
    if (core == nullptr)
    {
        return QV_HRESULT(0x8007000Eu); // E_OUTOFMEMORY
    }
    *object = static_cast<QVDeployment::IDeployerCore*>(core);
    return S_OK;
}
