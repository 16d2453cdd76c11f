#pragma once

#include "QVCore/CGuid.h"
#include "QVCore/Diagnostics/CTraceListener.h"
#include "QVWin32/SystemLog.h"

#include <atomic>

namespace QVCore::Diagnostics
{

// The event-tracing provider of a GUID, written to the system log under the ident "QVN": each
// record becomes one informational entry "{<provider>} <record>".
class CEventProviderTraceListener final : public CTraceListener
{
public:
    // initializeData is the provider GUID; a malformed one raises CArgumentException ("guid").
    CEventProviderTraceListener(std::u16string name, const char16_t* initializeData,
                                QVWin32::ISystemLog& log = QVWin32::GetSystemLog());

    const CGuid& GetProvider() const { return provider_; }

    // Unregisters the provider; later events are dropped.
    void Close() override { registered_ = false; }

protected:
    // An entry the system log cannot take is dropped: tracing never fails the traced operation.
    void TraceEventCore(const CTraceRecord& record, const std::u16string& sourceName,
                        TraceEventType eventType, std::uint32_t id, const std::u16string& message) override;

private:
    CGuid provider_;
    QVWin32::ISystemLog& log_;
    std::atomic<bool> registered_{true};
};

} // namespace QVCore::Diagnostics
