/*
 * Sets or clears an open-file-description lock through fcntl, picking the blocking or non-blocking
 * command and retrying each call that a signal interrupts.
 */
#include "QVCore/IO/OfdLock.h"

#include <cerrno>
#include <fcntl.h>

namespace QVCore::IO
{

bool SetOfdLock(int fd, short type, std::int64_t position, std::int64_t length, bool wait)
{
    // Zero-initialised so that l_pid stays 0, which OFD locks require.
    struct flock range
    {
    };
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(position);
    range.l_len = static_cast<off_t>(length);
    int rc;
    do
    {
        rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

} // namespace QVCore::IO
