#pragma once

#include <cstdint>

namespace QVCore::Diagnostics
{

// The kind of one trace event; one bit each, so a switch level is a mask of them.
enum class TraceEventType : std::uint32_t
{
    Critical = 0x1,
    Error = 0x2,
    Warning = 0x4,
    Information = 0x8,
    Verbose = 0x10,
    Start = 0x100,
    Stop = 0x200,
    Suspend = 0x400,
    Resume = 0x800,
    Transfer = 0x1000,
};

// Switch levels: each lets through its own event type and every more severe one.
enum class SourceLevels : std::uint32_t
{
    Off = 0,
    Critical = 0x1,
    Error = 0x3,
    Warning = 0x7,
    Information = 0xF,
    Verbose = 0x1F,
    ActivityTracing = 0xFF00,
    All = 0xFFFFFFFF,
};

constexpr bool LevelPasses(SourceLevels level, TraceEventType eventType) noexcept
{
    return (static_cast<std::uint32_t>(level) & static_cast<std::uint32_t>(eventType)) != 0;
}

} // namespace QVCore::Diagnostics
