#pragma once

#include "QVCore/Configuration/CConfigurationSection.h"
#include "QVCore/Threading/COnce.h"

#include <mutex>
#include <optional>
#include <string>

namespace QVCore::Diagnostics::Configuration
{

// "qv/qv.diagnostics": where the program's log files go.
class CQVDiagnosticsSection : public QVCore::Configuration::CConfigurationSection
{
public:
    CQVDiagnosticsSection() : CConfigurationSection(u"qv.diagnostics") {}

    const char16_t* GetDeclaredType() const override
    {
        return u"QV.Core.Diagnostics.Configuration.QVDiagnosticsSection,QV.Core.Win";
    }

    const std::u16string& GetLogDirectory() const { return logDirectory_.Get(); }

    // The log directory with every "|NAME|" replaced by the environment variable NAME; one that is
    // not set raises CConfigurationException. Worked out once.
    const std::u16string& GetLogDirectoryExpanded() const;

    // The "|NAME|" tokens of text replaced by lookup(NAME); text around tokens stays as written
    // (a lone "|" included).
    template <class TLookup>
    static std::u16string ReplaceTokens(const std::u16string& text, TLookup&& lookup)
    {
        std::u16string result;
        std::size_t pos = 0;
        for (;;)
        {
            const std::size_t open = text.find(u'|', pos);
            const std::size_t close = open == std::u16string::npos ? open : text.find(u'|', open + 1);
            if (close == std::u16string::npos)
            {
                break;
            }
            result.append(text, pos, open - pos);
            result += lookup(text.substr(open + 1, close - open - 1));
            pos = close + 1;
        }
        result.append(text, pos);
        return result;
    }

    // The environment variable's value, or nullopt when it is not set.
    static std::optional<std::u16string> GetEnvironmentVariable(const std::u16string& name);

protected:
    void GetProperties(std::vector<QVCore::Configuration::CConfigurationPropertyBase*>& properties) override
    {
        properties.push_back(&logDirectory_);
    }

private:
    QVCore::Configuration::CConfigurationProperty<std::u16string> logDirectory_{u"logDirectory", u"."};
    // A token that names no variable raises, and is looked up again by the next call.
    mutable Threading::COnce expandOnce_;
    mutable std::u16string expanded_;
};

} // namespace QVCore::Diagnostics::Configuration
