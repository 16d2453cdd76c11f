#pragma once

#include <string>

namespace QVPackager
{

// Takes the text of a failure an interface method returns, composed for it whether or not the
// trace is written, so that a caller can ask for it afterwards.
class IFailureSink
{
public:
    // Never raises: keeping the text must not change the method's result.
    virtual void Keep(std::u16string message) noexcept = 0;

protected:
    ~IFailureSink() = default;
};

} // namespace QVPackager
