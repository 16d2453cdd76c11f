#include "QVCore/IO/CLockedTemporaryFile.h"

#include "QVCore/CGuid.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CPath.h"
#include "QVCore/IO/OfdLock.h"
#include "QVWin32/CWin32Exception.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace QVCore::IO
{

namespace
{

constexpr std::size_t kGuidDigits = 32;
// A fresh GUID collides with nothing; the bound only stops a folder that refuses every name.
constexpr int kAttempts = 16;

class CDescriptor
{
public:
    explicit CDescriptor(int fd) : fd_(fd) {}
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;
    ~CDescriptor() { Close(); }
    int Get() const { return fd_; }
    void Close() noexcept
    {
        if (fd_ >= 0)
        {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
};

bool LocksUnsupported(int error)
{
    return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

// True when path still names the file open as fd: a name may have been removed, or taken by
// another file, since the file was opened.
bool NamesOpenFile(int fd, const std::string& path)
{
    struct stat open
    {
    };
    struct stat named
    {
    };
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// "<target name>.~<32 hex digits>"; any target name when targetName is empty.
bool IsScratchNameOf(std::string_view name, std::string_view targetName)
{
    constexpr std::size_t kSuffix = 2 + kGuidDigits;
    if (name.size() <= kSuffix || (!targetName.empty() && name.size() != targetName.size() + kSuffix) ||
        !name.starts_with(targetName) || name.substr(name.size() - kSuffix, 2) != ".~")
    {
        return false;
    }
    const std::string_view digits = name.substr(name.size() - kGuidDigits);
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Removes the file unless a live writer holds it or the name no longer is the file examined.
void RemoveIfAbandoned(const std::string& path)
{
    CDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status
    {
    };
    // A read lock is enough: it conflicts with the writer's lock, and a writer that has created
    // its file but not yet locked it waits for it and then finds the file gone.
    if (file.Get() >= 0 && ::fstat(file.Get(), &status) == 0 && S_ISREG(status.st_mode) &&
        SetOfdLock(file.Get(), F_RDLCK, 0, 0, false) && NamesOpenFile(file.Get(), path))
    {
        ::unlink(path.c_str());
    }
}

} // namespace

class CLockedTemporaryFile::impl
{
public:
    explicit impl(std::u16string targetPath) : target(std::move(targetPath))
    {
        constexpr const char16_t* kFunction = u"QVCore::IO::CLockedTemporaryFile::CLockedTemporaryFile";
        for (int attempt = 0; attempt < kAttempts; ++attempt)
        {
            path = target + u".~" + CGuid::NewGuid().ToString(u"N");
            narrowPath = CString::ToMultiByte(path);
            const int created = ::open(narrowPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (created < 0)
            {
                if (errno == EEXIST)
                {
                    continue;
                }
                QVWin32::CWin32Exception::ThrowLastError(path, QV_SITE(kFunction));
            }
            file = std::make_unique<CDescriptor>(created);
            // A file system without locks leaves the file unlocked; no sweep there can lock it
            // either, so none removes it.
            if (!SetOfdLock(created, F_WRLCK, 0, 0, true) && !LocksUnsupported(errno))
            {
                const int error = errno;
                ::unlink(narrowPath.c_str());
                errno = error;
                QVWin32::CWin32Exception::ThrowLastError(path, QV_SITE(kFunction));
            }
            // A sweep that found the file before the lock was taken has removed it; another name.
            struct stat status
            {
            };
            if (::fstat(created, &status) == 0 && status.st_nlink > 0)
            {
                return;
            }
            file.reset();
        }
        errno = EEXIST;
        QVWin32::CWin32Exception::ThrowLastError(path, QV_SITE(kFunction));
    }

    ~impl()
    {
        // Nobody else removes a locked file, so the name is normally still this file's.
        if (file != nullptr && NamesOpenFile(file->Get(), narrowPath))
        {
            ::unlink(narrowPath.c_str());
        }
    }

    std::u16string target;
    std::u16string path;
    std::string narrowPath;
    std::unique_ptr<CDescriptor> file;
};

CLockedTemporaryFile::CLockedTemporaryFile(std::u16string target)
    : impl_(std::make_unique<impl>(std::move(target)))
{
}

CLockedTemporaryFile::~CLockedTemporaryFile() = default;

const std::u16string& CLockedTemporaryFile::GetPath() const
{
    return impl_->path;
}

void CLockedTemporaryFile::MoveOverTarget()
{
    if (impl_->file == nullptr)
    {
        return;
    }
    if (std::rename(impl_->narrowPath.c_str(), CString::ToMultiByte(impl_->target).c_str()) != 0)
    {
        QVWin32::CWin32Exception::ThrowLastError(
            impl_->target, QV_SITE(u"QVCore::IO::CLockedTemporaryFile::MoveOverTarget"));
    }
    impl_->file.reset();
}

void CLockedTemporaryFile::RemoveAbandoned(const std::u16string& target) noexcept
{
    std::vector<std::u16string> scratchFiles = FindScratchFiles(CPath::GetDirectoryName(target.c_str()));
    RemoveAbandoned(target, scratchFiles);
}

std::vector<std::u16string> CLockedTemporaryFile::FindScratchFiles(const std::u16string& folder) noexcept
{
    namespace fs = std::filesystem;
    std::vector<std::u16string> found;
    try
    {
        const fs::path folderPath = folder.empty() ? fs::path(".") : fs::path(CString::ToMultiByte(folder));
        std::error_code error;
        for (fs::directory_iterator it(folderPath, error), end; !error && it != end; it.increment(error))
        {
            const std::string name = it->path().filename().string();
            if (IsScratchNameOf(name, {}))
            {
                found.push_back(CString::ToWideChar(it->path().string()));
            }
        }
    }
    catch (...)
    {
        // What was found so far stands; a name that cannot be converted is no scratch file of ours.
    }
    return found;
}

void CLockedTemporaryFile::RemoveAbandoned(const std::u16string& target,
                                           std::vector<std::u16string>& scratchFiles) noexcept
{
    try
    {
        const std::string targetName = CString::ToMultiByte(CPath::GetFileName(target.c_str()));
        std::erase_if(scratchFiles,
                      [&](const std::u16string& scratch)
                      {
                          const std::string path = CString::ToMultiByte(scratch);
                          if (!IsScratchNameOf(std::filesystem::path(path).filename().string(), targetName))
                          {
                              return false;
                          }
                          RemoveIfAbandoned(path);
                          return true;
                      });
    }
    catch (...)
    {
        // A target whose name cannot be converted has no scratch files.
    }
}

} // namespace QVCore::IO
