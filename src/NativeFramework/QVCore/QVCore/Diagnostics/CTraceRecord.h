#pragma once

#include "QVCore/CDateTime.h"

#include <cstdint>
#include <string>

namespace QVCore::Diagnostics
{

// Where and when one trace call was made; handed to every listener with the message.
struct CTraceRecord
{
    std::u16string function; // qualified name of the tracing function
    std::u16string file;     // the source path as the tracing site gives it
    std::uint32_t line = 0;
    std::uint32_t reserved = 0;
    std::uint32_t threadId = 0;
    CDateTime timeStamp; // kind UTC

    // A record for the calling thread at the current time.
    static CTraceRecord Now(std::u16string function, std::u16string file, std::uint32_t line);
};

} // namespace QVCore::Diagnostics
