#pragma once

#include "QVCore/Diagnostics/CTraceListener.h"
#include "QVWin32/SystemInfo.h"

#include <mutex>

namespace QVCore::Diagnostics
{

// Writes each record, UTF-8, and a line end to standard output (or to the descriptor given, which
// the listener does not own).
class CConsoleTraceListener final : public CTraceListener
{
public:
    explicit CConsoleTraceListener(std::u16string name, int descriptor = QVWin32::GetStdOutputHandle())
        : CTraceListener(std::move(name)), descriptor_(descriptor)
    {
    }

protected:
    // A failed write raises CWin32Exception.
    void TraceEventCore(const CTraceRecord& record, const std::u16string& sourceName,
                        TraceEventType eventType, std::uint32_t id, const std::u16string& message) override;

private:
    const int descriptor_;
    std::mutex lock_;
};

} // namespace QVCore::Diagnostics
