#pragma once

#include <cstdint>

namespace QVCore::IO
{

// Sets (F_RDLCK, F_WRLCK) or clears (F_UNLCK) an open-file-description lock on length bytes from
// position; length 0 reaches to the end of the file, however it grows. Such locks belong to the
// descriptor, as Windows locks belong to the handle. With wait, blocks until the lock is granted
// (a signal does not end the wait). False, with errno set, when the lock was not set.
bool SetOfdLock(int fd, short type, std::int64_t position, std::int64_t length, bool wait);

} // namespace QVCore::IO
