#pragma once

#include "QVCore/CException.h"

namespace QVCore::Configuration
{

// A configuration document that lacks something the program asked for.
class CConfigurationException : public CException
{
    QV_EXCEPTION_COPYABLE(CConfigurationException)
public:
    CConfigurationException(std::optional<std::u16string> message, CRaiseSite site)
        : CException(0x80131501, std::move(message), std::move(site))
    {
    }
};

} // namespace QVCore::Configuration
