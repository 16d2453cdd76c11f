/*
 * POSIX stack support: return addresses come from backtrace, and dladdr maps an address to its
 * module's base and path.
 */
#include "QVCore/StackFrames.h"

#include "QVCore/CString.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <climits>

namespace QVCore
{

__attribute__((noinline)) std::size_t CaptureStackFrames(std::size_t skip, std::span<void*> frames) noexcept
{
    const int count =
        backtrace(frames.data(), static_cast<int>(std::min<std::size_t>(frames.size(), INT_MAX)));
    const std::size_t filled = count > 0 ? static_cast<std::size_t>(count) : 0;
    // Drops this routine's frame plus skip more, then shifts the rest down. For example, 10 filled
    // with skip 1 keeps frames 2..9 as 0..7 and returns 8. Fewer than skip+1 returns 0.
    const std::size_t dropped = std::min(filled, skip + 1);
    std::copy(frames.begin() + static_cast<std::ptrdiff_t>(dropped),
              frames.begin() + static_cast<std::ptrdiff_t>(filled), frames.begin());
    return filled - dropped;
}

bool FindStackFrameModule(std::uintptr_t address, std::uintptr_t& base, std::u16string& path)
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_fbase == nullptr ||
        info.dli_fname == nullptr)
    {
        return false;
    }
    base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    // Malformed UTF-8 in the module name becomes U+FFFD instead of failing.
    path = CString::FromUtf8Lenient(info.dli_fname);
    return true;
}

} // namespace QVCore
