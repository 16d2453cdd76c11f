#include "QVCore/IO/CFolderLock.h"

#include "QVCore/CString.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace QVCore::IO
{

CFolderLock::CFolderLock(const std::u16string& folder)
{
    try
    {
        const std::string path = folder.empty() ? std::string(".") : CString::ToMultiByte(folder);
        fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    catch (...)
    {
        // A name that cannot be converted names no folder to lock.
    }
    if (fd_ < 0)
    {
        return;
    }
    int result;
    do
    {
        result = ::flock(fd_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    held_ = result == 0;
}

CFolderLock::~CFolderLock()
{
    if (fd_ >= 0)
    {
        // Closing the descriptor releases the lock.
        ::close(fd_);
    }
}

} // namespace QVCore::IO
