#pragma once

#include <cstdint>
#include <string>

namespace QVPackager
{

// Sets up the packager's trace log the first time any packager of the process is initialised with
// a non-zero level: the switch of the packager's trace source takes `level`, and the "NativeLog"
// file listener writes to `logPath` (a size of 0 means unlimited). `logPath` has its tokens
// replaced and is then made full and normalised; a log that does not exist yet keeps its full form.
// Every later call, on any packager, changes nothing: the first configuration holds for the life of
// the process. A listener that cannot be created (bad size or count, unknown token) raises what the
// listener raises, after the level is set, and leaves the process unconfigured.
void ConfigureTraceLogOnce(std::uint32_t level, std::u16string& logPath, std::uint32_t maxFileCount,
                           std::uint64_t maxSize);

} // namespace QVPackager
