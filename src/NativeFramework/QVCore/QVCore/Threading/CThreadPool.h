#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace QVCore::Threading
{

// Told the end of an overlapped operation on a pool thread: the Win32 error code (0 on success)
// and the number of bytes transferred.
using IOCompletion = std::function<void(std::uint32_t error, std::uint64_t bytesTransferred)>;

// The small process-wide pool on which overlapped file I/O completes. Its threads start on first
// use and are joined, after the queue has drained, when the process exits.
class CThreadPool
{
public:
    // Makes a descriptor ready for overlapped operations. A negative descriptor raises
    // CArgumentNullException ("handle"); a descriptor that is not open raises CWin32Exception.
    static void BindHandle(int handle);

    // Reads up to count bytes at offset (fewer only at the end of the file) or writes all count
    // bytes at offset on a pool thread, then reports to completion. The buffer must stay alive
    // until then.
    static void BeginRead(int handle, void* buffer, std::size_t count, std::uint64_t offset,
                          IOCompletion completion);
    static void BeginWrite(int handle, const void* buffer, std::size_t count, std::uint64_t offset,
                           IOCompletion completion);
};

} // namespace QVCore::Threading
