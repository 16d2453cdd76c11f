/*
 * Hands out shared trace listeners through one process-wide cache keyed by listener name. A name
 * lookup builds a missing listener from its "sharedListeners" declaration through
 * CreateTraceListener, while the packager's-log overload uses the fixed key "NativeLog" and builds
 * a log-file listener from its own arguments. Because both paths share one key space, a listener
 * declared as "NativeLog" and the packager's log are the same cache entry, and whichever was
 * created first is what either call returns while it lives.
 */
#include "QVCore/Diagnostics/CTraceListenerManager.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"
#include "QVCore/Configuration/CConfiguration.h"
#include "QVCore/Configuration/CConfigurationException.h"
#include "QVCore/Diagnostics/CConsoleTraceListener.h"
#include "QVCore/Diagnostics/CEventProviderTraceListener.h"
#include "QVCore/Diagnostics/CLogWriterTraceListener.h"
#include "QVCore/Diagnostics/Configuration/CSystemDiagnosticsSection.h"
#include "QVCore/Diagnostics/TWeakCache.h"

namespace QVCore::Diagnostics
{

namespace
{
// Cache key and listener name of the packager's log.
constexpr const char16_t* kNativeLog = u"NativeLog";

TWeakCache<CTraceListener>& Cache()
{
    static TWeakCache<CTraceListener> cache;
    return cache;
}

// Used only as the cache's factory; the declaration supplies the type, initialize data and file
// limits.
std::shared_ptr<CTraceListener> CreateDeclaredListener(const std::u16string& name)
{
    const auto& section = static_cast<const Configuration::CSystemDiagnosticsSection&>(
        QVCore::Configuration::CConfiguration::GetSection(u"system.diagnostics"));
    const Configuration::CTraceListenerElement* element = section.GetSharedListeners().Find(name);
    if (element == nullptr)
    {
        throw QVCore::Configuration::CConfigurationException(
            CString::Format(LoadMessage(IDS_LISTENER_NOT_FOUND), name),
            QV_SITE(u"QVCore::Diagnostics::CTraceListenerManager::CreateTraceListener"));
    }
    return CTraceListenerManager::CreateTraceListener(
        name.c_str(), element->GetType(), element->GetInitializeData(), element->GetMaximumFileSize(),
        element->GetMaximumNumberOfFiles());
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
    return Cache().GetOrCreate(name, [&] { return CreateDeclaredListener(name); });
}

std::shared_ptr<CTraceListener> CTraceListenerManager::GetTraceListener(const char16_t* initializeData,
                                                                        std::int64_t maximumFileSize,
                                                                        std::uint32_t maximumNumberOfFiles)
{
    constexpr const char16_t* kFunction = u"QVCore::Diagnostics::CTraceListenerManager::GetTraceListener";
    if (initializeData == nullptr)
    {
        throw CArgumentNullException(u"initializeData", std::nullopt, QV_SITE(kFunction));
    }
    // Limits are checked before the cache lookup, so bad limits raise even when a live "NativeLog"
    // exists; if one does, this call's initializeData and limits are not used.
    CLogWriterTraceListener::CheckLimits(maximumFileSize, maximumNumberOfFiles, kFunction);
    return Cache().GetOrCreate(kNativeLog,
                               [&]
                               {
                                   return std::make_shared<CLogWriterTraceListener>(
                                       initializeData, kNativeLog, maximumFileSize, maximumNumberOfFiles);
                               });
}

std::shared_ptr<CTraceListener>
CTraceListenerManager::CreateTraceListener(const char16_t* listenerName, const std::u16string& type,
                                           const std::u16string& initializeData, std::int64_t maximumFileSize,
                                           std::uint32_t maximumNumberOfFiles)
{
    if (listenerName == nullptr)
    {
        throw CArgumentNullException(
            u"listenerName", std::nullopt,
            QV_SITE(u"QVCore::Diagnostics::CTraceListenerManager::CreateTraceListener"));
    }
    // The type text is matched case-sensitively, so "filelog" or any unknown type yields a console
    // listener; the size and file-count limits are passed on only for "FileLog".
    if (type == u"FileLog")
    {
        return std::make_shared<CLogWriterTraceListener>(initializeData.c_str(), listenerName,
                                                         maximumFileSize, maximumNumberOfFiles);
    }
    if (type == u"EventProvider")
    {
        return std::make_shared<CEventProviderTraceListener>(listenerName, initializeData.c_str());
    }
    return std::make_shared<CConsoleTraceListener>(listenerName);
}

} // namespace QVCore::Diagnostics
