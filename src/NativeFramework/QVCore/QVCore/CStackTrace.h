#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QVCore
{

// The call stack captured where an exception is raised: return addresses, innermost first,
// and a hash of them that identifies the stack cheaply.
struct CStackTrace
{
    std::vector<std::uint64_t> frames;
    std::uint32_t hash = 0;

    // Captures the caller's stack (this routine's own frame skipped), up to 65,535 frames.
    static CStackTrace Capture();

    // One "\n    module+0xoffset" line per frame ("\n    0xaddress" when no loaded module holds it).
    std::u16string ToText() const;
};

} // namespace QVCore
