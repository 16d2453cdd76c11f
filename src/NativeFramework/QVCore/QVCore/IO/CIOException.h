#pragma once

#include "QVCore/CException.h"

namespace QVCore::IO
{

// A compression-library failure; the code is the library's status and the message reads
// "<message>: '<status>'".
class CIOException : public CException
{
    QV_EXCEPTION_COPYABLE(CIOException)
public:
    CIOException(std::int32_t status, std::optional<std::u16string> message, CRaiseSite site);
};

} // namespace QVCore::IO
