/*
 * Validates a trace-source declaration after the base class has filled its properties.
 */
#include "QVCore/Diagnostics/Configuration/CSystemDiagnosticsSection.h"

#include "QVCore/Configuration/CConfigurationException.h"

namespace QVCore::Diagnostics::Configuration
{

void CTraceSourceElement::Deserialize(const QVXml::CXmlNode& node)
{
    CConfigurationElement::Deserialize(node);
    // Runs after the base Deserialize, so IsPresent reflects the attributes actually read from
    // this node.
    if (switchName_.IsPresent() && switchValue_.IsPresent())
    {
        throw QVCore::Configuration::CConfigurationException(
            u"Illegal to specify both switchName and switchValue on a trace source.",
            QV_SITE(u"QVCore::Diagnostics::Configuration::CTraceSourceElement::Deserialize"));
    }
}

} // namespace QVCore::Diagnostics::Configuration
