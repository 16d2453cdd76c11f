#include "QVCore/Diagnostics/CTraceListenerManager.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"
#include "QVCore/Configuration/CConfigurationException.h"
#include "QVCore/Diagnostics/TWeakCache.h"

namespace QVCore::Diagnostics
{

namespace
{
TWeakCache<CTraceListener>& Cache()
{
    static TWeakCache<CTraceListener> cache;
    return cache;
}

// No configuration document is read yet, so the "sharedListeners" collection is empty and every
// name is undeclared.
std::shared_ptr<CTraceListener> CreateTraceListener(const std::u16string& name)
{
    throw Configuration::CConfigurationException(
        CString::Format(LoadMessage(IDS_LISTENER_NOT_FOUND), name),
        QV_SITE(u"QVCore::Diagnostics::CTraceListenerManager::CreateTraceListener"));
}
} // namespace

std::shared_ptr<CTraceListener> CTraceListenerManager::GetTraceListener(const char16_t* listenerName)
{
    if (listenerName == nullptr)
    {
        throw CArgumentNullException(
            u"listenerName", std::nullopt,
            QV_SITE(u"QVCore::Diagnostics::CTraceListenerManager::GetTraceListener"));
    }
    const std::u16string name(listenerName);
    return Cache().GetOrCreate(name, [&] { return CreateTraceListener(name); });
}

} // namespace QVCore::Diagnostics
