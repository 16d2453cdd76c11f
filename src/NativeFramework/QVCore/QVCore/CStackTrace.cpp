#include "QVCore/CStackTrace.h"

#include "QVCore/CString.h"
#include "QVCore/StackFrames.h"

#include <map>
#include <memory>

namespace QVCore
{

namespace
{
constexpr std::size_t kMaxFrames = 65535;

std::uint32_t HashFrames(const std::vector<std::uint64_t>& frames)
{
    std::uint32_t hash = 2166136261u;
    for (std::uint64_t frame : frames)
    {
        for (int i = 0; i < 8; ++i)
        {
            hash = (hash ^ static_cast<std::uint8_t>(frame >> (i * 8))) * 16777619u;
        }
    }
    return hash;
}

std::u16string FileNamePart(const std::u16string& path)
{
    const std::size_t at = path.find_last_of(u"/\\:");
    return at == std::u16string::npos ? path : path.substr(at + 1);
}
} // namespace

__attribute__((noinline)) CStackTrace CStackTrace::Capture()
{
    // Room for the deepest stack, allocated once per raising thread and never cleared: raising is
    // frequent on some paths, and only the frames the capture fills are read.
    thread_local std::unique_ptr<void*[]> buffer;
    if (!buffer)
    {
        buffer = std::make_unique_for_overwrite<void*[]>(kMaxFrames);
    }
    // The capture routine skips its own frame; this one is skipped too.
    const std::size_t count = CaptureStackFrames(1, std::span(buffer.get(), kMaxFrames));
    CStackTrace trace;
    trace.frames.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        trace.frames.push_back(reinterpret_cast<std::uintptr_t>(buffer[i]));
    }
    trace.hash = HashFrames(trace.frames);
    return trace;
}

std::u16string CStackTrace::ToText() const
{
    std::map<std::uintptr_t, std::u16string> moduleNames;
    std::u16string text;
    for (std::uint64_t frame : frames)
    {
        const auto address = static_cast<std::uintptr_t>(frame);
        std::uintptr_t base = 0;
        std::u16string path;
        if (FindStackFrameModule(address, base, path))
        {
            auto found = moduleNames.find(base);
            if (found == moduleNames.end())
            {
                found = moduleNames.emplace(base, FileNamePart(path)).first;
            }
            text += CString::Format(u"\n    %s+0x%I64x", found->second, address - base);
        }
        else
        {
            text += CString::Format(u"\n    0x%I64x", address);
        }
    }
    return text;
}

} // namespace QVCore
