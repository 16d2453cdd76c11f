#pragma once

#include "QVCore/Diagnostics/TraceTypes.h"

#include <atomic>
#include <string>

namespace QVCore::Diagnostics
{

// A named level shared by every source that uses it. The level may be changed while other
// threads trace, so it is read and written atomically.
class CSourceSwitch
{
public:
    CSourceSwitch(std::u16string name, SourceLevels level) : name_(std::move(name)), level_(level) {}
    CSourceSwitch(const CSourceSwitch&) = delete;
    CSourceSwitch& operator=(const CSourceSwitch&) = delete;

    const std::u16string& GetName() const { return name_; }
    SourceLevels GetLevel() const { return level_.load(std::memory_order_relaxed); }
    void SetLevel(SourceLevels level) { level_.store(level, std::memory_order_relaxed); }
    bool ShouldTrace(TraceEventType eventType) const { return LevelPasses(GetLevel(), eventType); }

private:
    const std::u16string name_;
    std::atomic<SourceLevels> level_;
};

} // namespace QVCore::Diagnostics
