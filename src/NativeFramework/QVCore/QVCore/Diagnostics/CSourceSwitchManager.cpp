/*
 * Hands out the process's named source switches. A name is first looked up in a process-wide
 * cache. Only when no live switch of that name is held is one built from the "system.diagnostics"
 * section's switch list, with the level declared for it. Callers asking for the same name while
 * one is live get the same switch object, so a level change reaches all of them.
 */
#include "QVCore/Diagnostics/CSourceSwitchManager.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"
#include "QVCore/Configuration/CConfiguration.h"
#include "QVCore/Configuration/CConfigurationException.h"
#include "QVCore/Diagnostics/Configuration/CSystemDiagnosticsSection.h"
#include "QVCore/Diagnostics/TWeakCache.h"

namespace QVCore::Diagnostics
{

namespace
{
TWeakCache<CSourceSwitch>& Cache()
{
    static TWeakCache<CSourceSwitch> cache;
    return cache;
}

// Used only as the cache's factory, and it reads the configuration on each call; an undeclared
// name raises CConfigurationException rather than falling back to a default level.
std::shared_ptr<CSourceSwitch> CreateSourceSwitch(const std::u16string& name)
{
    const auto& section = static_cast<const Configuration::CSystemDiagnosticsSection&>(
        QVCore::Configuration::CConfiguration::GetSection(u"system.diagnostics"));
    if (const Configuration::CSourceSwitchElement* element = section.GetSwitches().Find(name))
    {
        return std::make_shared<CSourceSwitch>(name, element->GetValue());
    }
    throw QVCore::Configuration::CConfigurationException(
        CString::Format(LoadMessage(IDS_SWITCH_NOT_FOUND), name),
        QV_SITE(u"QVCore::Diagnostics::CSourceSwitchManager::CreateSourceSwitch"));
}
} // namespace

std::shared_ptr<CSourceSwitch> CSourceSwitchManager::GetSourceSwitch(const char16_t* switchName)
{
    if (switchName == nullptr)
    {
        throw CArgumentNullException(u"switchName", std::nullopt,
                                     QV_SITE(u"QVCore::Diagnostics::CSourceSwitchManager::GetSourceSwitch"));
    }
    const std::u16string name(switchName);
    return Cache().GetOrCreate(name, [&] { return CreateSourceSwitch(name); });
}

} // namespace QVCore::Diagnostics
