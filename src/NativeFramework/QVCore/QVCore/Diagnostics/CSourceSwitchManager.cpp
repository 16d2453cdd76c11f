#include "QVCore/Diagnostics/CSourceSwitchManager.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"
#include "QVCore/Configuration/CConfigurationException.h"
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

// No configuration document is read yet, so the "switches" collection is empty and every name is
// undeclared.
std::shared_ptr<CSourceSwitch> CreateSourceSwitch(const std::u16string& name)
{
    throw Configuration::CConfigurationException(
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
