#include "QVCore/IO/CLockedTemporaryFile.h"

#include "QVCore/CGuid.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CPath.h"
#include "QVWin32/CDescriptor.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/FileApi.h"
#include "QVWin32/FileInformation.h"
#include "QVWin32/FileLocks.h"
#include "QVWin32/FileSystem.h"
#include "QVWin32/PathText.h"
#include "QVWin32/SystemErrors.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

namespace QVCore::IO
{

namespace
{

constexpr std::size_t kGuidDigits = 32;
// A fresh GUID collides with nothing; the bound only stops a folder that refuses every name.
constexpr int kAttempts = 16;

using QVWin32::kErrorFileExists;
using QVWin32::kErrorInvalidFunction;
using QVWin32::kErrorInvalidParameter;
using QVWin32::kErrorNotSupported;
constexpr std::uint32_t kShareAll =
    QVWin32::FILE_SHARE_READ | QVWin32::FILE_SHARE_WRITE | QVWin32::FILE_SHARE_DELETE;
// The lock covers one byte far beyond any data, not the data: Windows locks bind every other handle,
// so a lock over the data would refuse the writer, who writes through a handle of its own.
constexpr std::uint64_t kLockOffset = std::uint64_t{1} << 62;
constexpr std::uint64_t kLockLength = 1;

using QVWin32::CDescriptor;

// What a file system without byte-range locks answers.
bool LocksUnsupported(std::uint32_t error)
{
    return error == kErrorInvalidFunction || error == kErrorNotSupported || error == kErrorInvalidParameter;
}

// True when path still names the file open as fd: a name may have been removed, or taken by
// another file, since the file was opened.
bool NamesOpenFile(int fd, const std::string& path)
{
    QVWin32::FileInformation open;
    QVWin32::FileInformation named;
    return QVWin32::GetFileInformationByHandle(fd, open) == 0 &&
           QVWin32::GetFileInformationByName(path, false, named) == 0 &&
           open.identity.device == named.identity.device && open.identity.inode == named.identity.inode;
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
    std::uint32_t error = 0;
    const CDescriptor file(QVWin32::OpenFile(path, QVWin32::GENERIC_READ, kShareAll, QVWin32::OPEN_EXISTING,
                                             QVWin32::FILE_FLAG_OPEN_REPARSE_POINT, error));
    QVWin32::FileInformation status;
    // A shared lock is enough: it conflicts with the writer's lock, and a writer that has created
    // its file but not yet locked it waits for it and then finds the file gone.
    if (file.IsOpen() && QVWin32::GetFileInformationByHandle(file.Get(), status) == 0 &&
        status.kind == QVWin32::FileKind::Regular &&
        QVWin32::LockFileEx(file.Get(), QVWin32::LOCKFILE_FAIL_IMMEDIATELY, kLockOffset, kLockLength) == 0 &&
        NamesOpenFile(file.Get(), path))
    {
        QVWin32::RemoveFile(path);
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
            std::uint32_t error = 0;
            const int created =
                QVWin32::OpenFile(narrowPath, QVWin32::GENERIC_READ | QVWin32::GENERIC_WRITE, kShareAll,
                                  QVWin32::CREATE_NEW, QVWin32::FILE_ATTRIBUTE_NORMAL, error);
            if (created < 0)
            {
                if (error == kErrorFileExists)
                {
                    continue;
                }
                throw QVWin32::CWin32Exception(error, path, QV_SITE(kFunction));
            }
            file = std::make_unique<CDescriptor>(created);
            // A file system without locks leaves the file unlocked; no sweep there can lock it
            // either, so none removes it.
            error = QVWin32::LockFileEx(created, QVWin32::LOCKFILE_EXCLUSIVE_LOCK, kLockOffset, kLockLength);
            if (error != 0 && !LocksUnsupported(error))
            {
                QVWin32::RemoveFile(narrowPath);
                throw QVWin32::CWin32Exception(error, path, QV_SITE(kFunction));
            }
            // A sweep that found the file before the lock was taken has removed it; another name.
            QVWin32::FileInformation status;
            if (QVWin32::GetFileInformationByHandle(created, status) == 0 && status.links > 0)
            {
                return;
            }
            file.reset();
        }
        throw QVWin32::CWin32Exception(kErrorFileExists, path, QV_SITE(kFunction));
    }

    ~impl()
    {
        // Nobody else removes a locked file, so the name is normally still this file's.
        if (file != nullptr && NamesOpenFile(file->Get(), narrowPath))
        {
            QVWin32::RemoveFile(narrowPath);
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
    const std::uint32_t error = QVWin32::RenameFile(impl_->narrowPath, CString::ToMultiByte(impl_->target),
                                                    QVWin32::MOVEFILE_REPLACE_EXISTING);
    if (error != 0)
    {
        throw QVWin32::CWin32Exception(error, impl_->target,
                                       QV_SITE(u"QVCore::IO::CLockedTemporaryFile::MoveOverTarget"));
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
        const fs::path folderPath = folder.empty() ? fs::path(".") : QVWin32::PathFromText(folder);
        std::error_code error;
        for (fs::directory_iterator it(folderPath, error), end; !error && it != end; it.increment(error))
        {
            const std::string name = QVWin32::PathUtf8(it->path().filename());
            if (IsScratchNameOf(name, {}))
            {
                found.push_back(CString::ToWideChar(QVWin32::PathUtf8(it->path())));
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
        std::erase_if(
            scratchFiles,
            [&](const std::u16string& scratch)
            {
                if (!IsScratchNameOf(CString::ToMultiByte(CPath::GetFileName(scratch.c_str())), targetName))
                {
                    return false;
                }
                RemoveIfAbandoned(CString::ToMultiByte(scratch));
                return true;
            });
    }
    catch (...)
    {
        // A target whose name cannot be converted has no scratch files.
    }
}

} // namespace QVCore::IO
