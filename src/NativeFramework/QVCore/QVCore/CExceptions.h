#pragma once

// The classes of the tree that carry nothing beyond the base fields.

#include "QVCore/CException.h"

namespace QVCore
{

// Use of an object in a state that forbids the operation ("The handle is invalid" when closed).
class CInvalidOperationException : public CException
{
    QV_EXCEPTION_COPYABLE(CInvalidOperationException)
public:
    CInvalidOperationException(std::optional<std::u16string> message, CRaiseSite site);
};

class CNotSupportedException : public CException
{
    QV_EXCEPTION_COPYABLE(CNotSupportedException)
public:
    CNotSupportedException(std::optional<std::u16string> message, CRaiseSite site);
};

// Its message names the method: "'<message>': the method '<function>' is not implemented".
class CNotImplementedException : public CException
{
    QV_EXCEPTION_COPYABLE(CNotImplementedException)
public:
    CNotImplementedException(std::optional<std::u16string> message, CRaiseSite site);
};

// Text that does not have the expected form (hexadecimal, Base64, dates, ...).
class CFormatException : public CException
{
    QV_EXCEPTION_COPYABLE(CFormatException)
public:
    CFormatException(std::optional<std::u16string> message, CRaiseSite site);
};

// Caught at the library boundary; nothing in the system raises it yet.
class CTimeoutException : public CException
{
    QV_EXCEPTION_COPYABLE(CTimeoutException)
public:
    CTimeoutException(std::optional<std::u16string> message, CRaiseSite site);
};

} // namespace QVCore
