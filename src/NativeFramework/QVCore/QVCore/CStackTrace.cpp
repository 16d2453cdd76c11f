#include "QVCore/CStackTrace.h"

#include "QVCore/CString.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <cstring>
#include <map>
#include <memory>

namespace QVCore
{

namespace
{
constexpr int kMaxFrames = 65535;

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

std::u16string FileNamePart(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
    {
        if (*p == '/' || *p == '\\' || *p == ':')
        {
            name = p + 1;
        }
    }
    return CString::FromUtf8Lenient(name);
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
    int count = backtrace(buffer.get(), kMaxFrames);
    CStackTrace trace;
    if (count > 1)
    {
        trace.frames.reserve(static_cast<std::size_t>(count - 1));
        for (std::size_t i = 1; i < static_cast<std::size_t>(count); ++i)
        {
            trace.frames.push_back(reinterpret_cast<std::uintptr_t>(buffer[i]));
        }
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
        Dl_info info{};
        const auto address = static_cast<std::uintptr_t>(frame);
        if (dladdr(reinterpret_cast<void*>(address), &info) != 0 && info.dli_fbase != nullptr &&
            info.dli_fname != nullptr)
        {
            const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
            auto found = moduleNames.find(base);
            if (found == moduleNames.end())
            {
                found = moduleNames.emplace(base, FileNamePart(info.dli_fname)).first;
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
