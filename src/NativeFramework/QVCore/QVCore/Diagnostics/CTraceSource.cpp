/*
 * The first Get of a static handle asks CTraceSourceManager for its implementation under the
 * COnce; later calls read the atomic pointer without locking.
 */
#include "QVCore/Diagnostics/CTraceSource.h"

#include "QVCore/Diagnostics/CTraceSourceManager.h"

namespace QVCore::Diagnostics
{

constinit CTraceSource CTraceSource::Packager{u"QVN.Packager"};
constinit CTraceSource CTraceSource::Deploy{u"QVN.Deploy"};
constinit CTraceSource CTraceSource::Engines{u"QVN.Engines"};

CTraceSourceImpl& CTraceSource::Get()
{
    if (CTraceSourceImpl* resolved = resolved_.load(std::memory_order_acquire))
    {
        return *resolved;
    }
    resolve_.Call(
        [this]
        {
            impl_ = CTraceSourceManager::GetTraceSource(name_);
            // Stored only after impl_ is set, so a caller whose acquire load sees a non-null
            // pointer also sees the implementation.
            resolved_.store(impl_.get(), std::memory_order_release);
        });
    return *impl_;
}

} // namespace QVCore::Diagnostics
