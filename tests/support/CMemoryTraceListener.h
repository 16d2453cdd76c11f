#pragma once

#include "QVCore/Diagnostics/CTraceListener.h"
#include "QVCore/Diagnostics/CTraceSource.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QVTest
{

// One event as a listener received it, with its formatted record line.
struct STraceEntry
{
    QVCore::Diagnostics::CTraceRecord record;
    std::u16string sourceName;
    QVCore::Diagnostics::TraceEventType eventType;
    std::u16string message;
    std::string line; // the record's text, UTF-8
};

// Keeps every event in memory so that tests can assert exact trace lines.
class CMemoryTraceListener : public QVCore::Diagnostics::CTraceListener
{
public:
    void TraceEventCore(const QVCore::Diagnostics::CTraceRecord& record, const std::u16string& sourceName,
                        QVCore::Diagnostics::TraceEventType eventType, std::uint32_t id,
                        const std::u16string& message) override;

    std::vector<STraceEntry> Entries() const;
    // The messages alone, UTF-8, in order.
    std::vector<std::string> Messages() const;
    void Clear();

private:
    mutable std::mutex lock_;
    std::vector<STraceEntry> entries_;
};

// For the life of the object: the source's switch at `level` and a memory listener attached.
// Restores the previous level and detaches the listener afterwards.
class CTraceCapture
{
public:
    CTraceCapture(QVCore::Diagnostics::CTraceSource& source, QVCore::Diagnostics::SourceLevels level);
    CTraceCapture(const CTraceCapture&) = delete;
    CTraceCapture& operator=(const CTraceCapture&) = delete;
    ~CTraceCapture();

    CMemoryTraceListener& Listener() { return *listener_; }
    std::vector<std::string> Messages() const { return listener_->Messages(); }

private:
    QVCore::Diagnostics::CTraceSourceImpl& source_;
    QVCore::Diagnostics::SourceLevels previous_;
    std::shared_ptr<CMemoryTraceListener> listener_;
};

} // namespace QVTest
