#pragma once

#include "QVCore/CException.h"

namespace QVCore
{

// An argument that the callee refuses. GetMessage names the parameter when one is given.
class CArgumentException : public CException
{
    QV_EXCEPTION_COPYABLE(CArgumentException)
public:
    CArgumentException(std::u16string paramName, std::optional<std::u16string> message, CRaiseSite site);
    const std::u16string& GetMessage() const override;
    const std::u16string& GetParamName() const { return paramName_; }

private:
    std::u16string paramName_;
    mutable std::optional<std::u16string> composed_;
};

// A required argument was missing; without a message it reads "Argument cannot be null".
class CArgumentNullException : public CArgumentException
{
    QV_EXCEPTION_COPYABLE(CArgumentNullException)
public:
    CArgumentNullException(std::u16string paramName, std::optional<std::u16string> message, CRaiseSite site);
};

// An argument outside its range; the message records the offending value ("<null>" when unknown).
class CArgumentOutOfRangeException : public CArgumentException
{
    QV_EXCEPTION_COPYABLE(CArgumentOutOfRangeException)
public:
    CArgumentOutOfRangeException(std::u16string paramName, std::optional<std::u16string> actualValue,
                                 std::optional<std::u16string> message, CRaiseSite site);
    const std::optional<std::u16string>& GetActualValue() const { return actualValue_; }

private:
    std::optional<std::u16string> actualValue_;
};

} // namespace QVCore
