#pragma once

#include "QVCore/CException.h"

namespace QVDeployment
{

// A deployment package that cannot be composed; the code is chosen by the raiser.
class CPackageBuilderException : public QVCore::CException
{
    QV_EXCEPTION_COPYABLE(CPackageBuilderException)
public:
    CPackageBuilderException(std::uint32_t code, std::optional<std::u16string> message,
                             QVCore::CRaiseSite site)
        : CException(code, std::move(message), std::move(site))
    {
    }
};

} // namespace QVDeployment
