#pragma once

#include "QVCore/Diagnostics/CTraceSourceImpl.h"

#include <memory>

namespace QVCore::Diagnostics
{

// Process-wide provider of trace-source implementations. A dotted name shares the live
// implementation of its nearest known prefix ("A.B.C" uses "A.B" while that exists).
class CTraceSourceManager
{
public:
    // A null name raises CArgumentNullException, an empty one CArgumentException ("sourceName").
    static std::shared_ptr<CTraceSourceImpl> GetTraceSource(const char16_t* sourceName);
};

} // namespace QVCore::Diagnostics
