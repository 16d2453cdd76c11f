#pragma once

#include "QVCore/CException.h"

namespace QVXml
{

// An XML parse or write failure carrying the reader's or writer's HRESULT. The message reads
// "<message>: Error <code>: <text>" as for system errors.
class CXmlException : public QVCore::CException
{
    QV_EXCEPTION_COPYABLE(CXmlException)
public:
    CXmlException(std::uint32_t hr, std::optional<std::u16string> message, QVCore::CRaiseSite site);
    const std::u16string& GetMessage() const override;

private:
    mutable std::optional<std::u16string> composed_;
};

} // namespace QVXml
