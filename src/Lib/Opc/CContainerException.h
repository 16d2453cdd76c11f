#pragma once

#include "QVCore/CException.h"

namespace Opc
{

// A package that cannot be opened, read or written. A non-zero code is the zip layer's error
// number and is appended as "Zip error: <code>.".
class CContainerException : public QVCore::CException
{
    QV_EXCEPTION_COPYABLE(CContainerException)
public:
    CContainerException(std::uint32_t code, std::optional<std::u16string> message, QVCore::CRaiseSite site);
    const std::u16string& GetMessage() const override;

private:
    mutable std::optional<std::u16string> composed_;
};

} // namespace Opc
