#pragma once

#include <string>

namespace QVCore::IO
{

// An exclusive advisory lock on a folder, held by this object: processes that take it on the same
// folder run their steps there one at a time. Where the folder cannot be locked (it cannot be
// opened, or its file system has no such locks) the lock is simply not held: callers keep their
// in-process guard and the lock only narrows what other processes may see. Windows has no such
// lock on a folder: there it is never held.
class CFolderLock
{
public:
    explicit CFolderLock(const std::u16string& folder);
    ~CFolderLock();
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

    bool IsHeld() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

} // namespace QVCore::IO
