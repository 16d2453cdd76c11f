/*
 * Hands out one trace-source implementation per name for the whole process, keeping only weak
 * references in a mutex-guarded map, so an implementation nobody holds any more is rebuilt on the
 * next request. GetTraceSource first looks for a live entry under the name or its nearest dotted
 * prefix. Only when none is alive does CreateTraceSource read the "system.diagnostics" section and
 * choose the declaration of the name or its nearest declared prefix. It then gets that
 * declaration's switch and listeners through CSourceSwitchManager and CTraceListenerManager. The
 * registry lock is held across that creation, so two threads asking for one name get the same
 * object.
 */
#include "QVCore/Diagnostics/CTraceSourceManager.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CMessageCatalogue.h"
#include "QVCore/Configuration/CConfiguration.h"
#include "QVCore/Diagnostics/CSourceSwitchManager.h"
#include "QVCore/Diagnostics/CTraceListenerManager.h"
#include "QVCore/Diagnostics/Configuration/CSystemDiagnosticsSection.h"

#include <map>
#include <mutex>

namespace QVCore::Diagnostics
{

namespace
{
struct SRegistry
{
    std::mutex lock;
    std::map<std::u16string, std::weak_ptr<CTraceSourceImpl>> sources;
};

SRegistry& Registry()
{
    // A function-local static, built on first use, so the registry exists whenever GetTraceSource
    // first runs.
    static SRegistry registry;
    return registry;
}

// The source's switch and listeners come from the declaration of the name or of its nearest dotted
// prefix in the configuration; an undeclared source is silent (level Off, no listeners) until code
// sets its level and adds a listener.
std::shared_ptr<CTraceSourceImpl> CreateTraceSource(const std::u16string& name)
{
    // static_cast does not check the type, so the section registered under this name must really
    // be a CSystemDiagnosticsSection.
    const auto& section = static_cast<const Configuration::CSystemDiagnosticsSection&>(
        QVCore::Configuration::CConfiguration::GetSection(u"system.diagnostics"));
    const Configuration::CTraceSourceElement* element = nullptr;
    // Tries the full name, then drops one dotted segment per pass: "A.B.C", then "A.B", then "A".
    // A name without a dot gets exactly one lookup.
    for (std::u16string prefix = name;;)
    {
        element = section.GetSources().Find(prefix);
        const auto dot = prefix.rfind(u'.');
        if (element != nullptr || dot == std::u16string::npos)
        {
            break;
        }
        prefix.resize(dot);
    }
    if (element == nullptr)
    {
        return std::make_shared<CTraceSourceImpl>(name,
                                                  std::make_shared<CSourceSwitch>(u"", SourceLevels::Off));
    }
    // A named switch is shared through CSourceSwitchManager. Otherwise the source gets its own
    // unnamed switch with the declared level, which is Off when switchValue is absent. Deserialize
    // refuses a declaration that gives both attributes.
    std::shared_ptr<CSourceSwitch> sourceSwitch =
        !element->GetSwitchName().empty()
            ? CSourceSwitchManager::GetSourceSwitch(element->GetSwitchName().c_str())
            : std::make_shared<CSourceSwitch>(u"", element->GetSwitchValue());
    std::vector<std::shared_ptr<CTraceListener>> listeners;
    for (const auto& listener : element->GetListeners())
    {
        listeners.push_back(CTraceListenerManager::GetTraceListener(listener.GetName().c_str()));
    }
    return std::make_shared<CTraceSourceImpl>(element->GetName(), std::move(sourceSwitch),
                                              std::move(listeners));
}
} // namespace

std::shared_ptr<CTraceSourceImpl> CTraceSourceManager::GetTraceSource(const char16_t* sourceName)
{
    constexpr const char16_t* kFunction = u"QVCore::Diagnostics::CTraceSourceManager::GetTraceSource";
    if (sourceName == nullptr)
    {
        throw CArgumentNullException(u"sourceName", std::nullopt, QV_SITE(kFunction));
    }
    if (*sourceName == u'\0')
    {
        throw CArgumentException(u"sourceName", LoadMessage(IDS_CANNOT_BE_EMPTY), QV_SITE(kFunction));
    }

    SRegistry& registry = Registry();
    std::lock_guard lock(registry.lock);
    std::u16string name(sourceName);
    auto found = registry.sources.find(name);
    // Runs only when the exact name has no entry at all. A dead entry under the exact name stops
    // the walk and is rebuilt below under that name.
    for (std::u16string prefix = name; found == registry.sources.end();)
    {
        auto dot = prefix.rfind(u'.');
        if (dot == std::u16string::npos)
        {
            break;
        }
        prefix.resize(dot);
        found = registry.sources.find(prefix);
    }
    if (found != registry.sources.end())
    {
        if (auto live = found->second.lock())
        {
            return live;
        }
        // A dead entry is rebuilt under the key it was stored under, which may be a prefix of the
        // requested name.
        name = found->first;
    }
    auto created = CreateTraceSource(name);
    // Keyed by created->GetName(). CreateTraceSource builds it with the matched declaration's
    // name, or with the requested name when nothing is declared, so a request for "A.B.C" resolved
    // to a declaration of "A" is registered as "A".
    registry.sources[created->GetName()] = created;
    return created;
}

} // namespace QVCore::Diagnostics
