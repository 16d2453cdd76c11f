#include "QVCore/IO/CFolderLock.h"

namespace QVCore::IO
{

// Windows has no advisory lock on a folder (a folder handle takes no byte-range locks, and a
// handle that denies sharing keeps out every reader too), so the lock is not held here: callers
// keep their in-process guard.
CFolderLock::CFolderLock(const std::u16string& /*folder*/)
{
}

CFolderLock::~CFolderLock() = default;

} // namespace QVCore::IO
