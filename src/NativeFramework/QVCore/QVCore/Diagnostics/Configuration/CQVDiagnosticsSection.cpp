/*
 * Reads environment variables for the diagnostics section and expands the "|NAME|" tokens of the
 * configured log directory. The expansion runs once through COnce and is then kept in expanded_.
 */
#include "QVCore/Diagnostics/Configuration/CQVDiagnosticsSection.h"

#include "QVCore/CString.h"
#include "QVCore/Configuration/CConfigurationException.h"
#include "QVWin32/SystemInfo.h"

namespace QVCore::Diagnostics::Configuration
{

std::optional<std::u16string> CQVDiagnosticsSection::GetEnvironmentVariable(const std::u16string& name)
{
    // A name holding "=" would match the tail of another variable's entry.
    if (name.find(u'=') != std::u16string::npos)
    {
        return std::nullopt;
    }
    // The name is passed to the system in multibyte form, and the value comes back through a
    // lenient UTF-8 conversion, so malformed bytes do not make the lookup fail.
    const std::optional<std::string> value = QVWin32::GetEnvironmentText(CString::ToMultiByte(name).c_str());
    if (!value)
    {
        return std::nullopt;
    }
    return CString::FromUtf8Lenient(*value);
}

const std::u16string& CQVDiagnosticsSection::GetLogDirectoryExpanded() const
{
    expandOnce_.Call(
        [this]
        {
            // Example: a log directory of "|BASE|/logs" with BASE set to "/var/qv" expands to
            // "/var/qv/logs".
            expanded_ = ReplaceTokens(
                GetLogDirectory(),
                [](const std::u16string& name)
                {
                    auto value = GetEnvironmentVariable(name);
                    if (!value)
                    {
                        // Thrown out of ReplaceTokens and out of the once-block, so expanded_ is
                        // not kept for this call.
                        throw QVCore::Configuration::CConfigurationException(
                            std::nullopt,
                            QV_SITE(u"QVCore::Diagnostics::Configuration::CQVDiagnosticsSection::"
                                    u"GetLogDirectoryExpanded"));
                    }
                    return *value;
                });
        });
    return expanded_;
}

} // namespace QVCore::Diagnostics::Configuration
