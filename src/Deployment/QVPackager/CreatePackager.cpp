#include "Include/GuardBoundary.h"
#include "QVPackager.h"
#include "QVPackager/ArgumentChecks.h"
#include "QVPackager/CPackager.h"

#include <memory>

// The library's file version, read by hosts and by the log preamble.
QV_VERSION_NOTE(QV_VERSION_MAJOR, QV_VERSION_MINOR, QV_VERSION_BUILD, QV_VERSION_REVISION);

QV_EXTERN_C QV_EXPORT HRESULT CreatePackager(REFIID riid, void** ppv)
{
    constexpr const char16_t* kName = u"CreatePackager";
    const IID* iid = QVPackager::AddressOfIid(riid);
    if (ppv == nullptr || iid == nullptr)
    {
        if (ppv != nullptr)
        {
            *ppv = nullptr;
        }
        return QVPackager::RejectArgument(kName, u"Null argument passed to 'CreatePackager'.");
    }

    HRESULT result = E_NOINTERFACE;
    const HRESULT boundary = QVPackager::GuardBoundary(kName,
                                                       [&]
                                                       {
                                                           *ppv = nullptr;
                                                           auto packager =
                                                               std::make_unique<QVPackager::CPackager>();
                                                           if (void* found = packager->FindInterface(*iid))
                                                           {
                                                               // From here the reference count owns the
                                                               // object.
                                                               packager->AddRef();
                                                               packager.release();
                                                               *ppv = found;
                                                               result = S_OK;
                                                           }
                                                       });
    return FAILED(boundary) ? boundary : result;
}
