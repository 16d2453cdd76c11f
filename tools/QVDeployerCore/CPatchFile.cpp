/*
 * Opens a patch file read-only behind the CStream interface. The constructor checks the name's
 * kind first and opens only a regular file; impl keeps the handle together with the path used in
 * every error. NameToOpen swaps a link in the last component for the file it leads to, so the open
 * itself need not follow one. Each call that needs the handle goes through impl's ThrowIfClosed,
 * so when nothing was opened, or after Close, only GetName, IsRegularFile and Close still work.
 */
#include "CPatchFile.h"

#include "QVCore/CExceptions.h"
#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"
#include "QVWin32/CDescriptor.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/FileApi.h"
#include "QVWin32/FileInformation.h"
#include "QVWin32/SystemErrors.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

namespace QVDeployerCore
{

using QVWin32::CWin32Exception;

namespace
{
// Zero means success; any other system error becomes a CWin32Exception carrying the caller's path
// and function.
void ThrowIfFailed(std::uint32_t error, const std::u16string& path, const char16_t* function)
{
    if (error != 0)
    {
        throw CWin32Exception(error, path, QV_SITE(function));
    }
}

// The name to open without following a link: the file itself, or the file a link in the last
// component leads to.
std::string NameToOpen(const std::string& path, const char16_t* function, const std::u16string& widePath)
{
    QVWin32::FileInformation itself;
    // The kind is asked for without following a link. A regular file is opened under its own name;
    // anything else is resolved through canonical.
    ThrowIfFailed(QVWin32::GetFileInformationByName(path, false, itself), widePath, function);
    if (itself.kind == QVWin32::FileKind::Regular)
    {
        return path;
    }
    std::error_code error;
    // canonical resolves every link along the path, not only the last component, and fails if the
    // target no longer exists.
    const std::filesystem::path target =
        std::filesystem::canonical(std::u8string(path.begin(), path.end()), error);
    if (error)
    {
        // The link went away since it was followed.
        ThrowIfFailed(QVWin32::kErrorFileNotFound, widePath, function);
    }
    const std::u8string name = target.u8string();
    return std::string(name.begin(), name.end());
}
} // namespace

class CPatchFile::impl
{
public:
    std::u16string path;
    QVWin32::CDescriptor file;
    // Set only after the opened handle itself reports a regular file; it stays false when nothing
    // was opened.
    bool regular = false;

    void ThrowIfClosed(const char16_t* function) const
    {
        if (!file.IsOpen())
        {
            throw QVCore::CInvalidOperationException(QVCore::LoadMessage(QVCore::IDS_HANDLE_INVALID),
                                                     QV_SITE(function));
        }
    }

    QVWin32::FileInformation Status(const char16_t* function) const
    {
        ThrowIfClosed(function);
        QVWin32::FileInformation information;
        ThrowIfFailed(QVWin32::GetFileInformationByHandle(file.Get(), information), path, function);
        return information;
    }

    // Shared by GetPosition and Seek: it moves the pointer and returns the resulting absolute
    // position.
    std::uint64_t Move(std::int64_t distance, std::uint32_t moveMethod, const char16_t* function)
    {
        ThrowIfClosed(function);
        std::uint64_t position = 0;
        ThrowIfFailed(QVWin32::SetFilePointer(file.Get(), distance, moveMethod, position), path, function);
        return position;
    }
};

// A folder, FIFO or device is known by its name and never opened (a FIFO would wait for a writer);
// a regular file is opened without following a link and without waiting, and its kind is taken
// again from the open file, which no renaming can swap afterwards.
CPatchFile::CPatchFile(const std::u16string& path) : impl_(std::make_unique<impl>())
{
    constexpr const char16_t* kFunction = u"QVDeployerCore::CPatchFile::CPatchFile";
    impl_->path = path;
    const std::string narrow = QVCore::CString::ToMultiByte(path);
    QVWin32::FileInformation named;
    // The name's kind decides whether to open at all. A folder, FIFO or device returns here with
    // no handle, so regular stays false and every later handle call throws.
    ThrowIfFailed(QVWin32::GetFileInformationByName(narrow, true, named), path, kFunction);
    if (named.kind != QVWin32::FileKind::Regular)
    {
        return;
    }
    std::uint32_t error = 0;
    // The open is asked not to follow a reparse point, which is why NameToOpen hands it the
    // already resolved name.
    impl_->file = QVWin32::CDescriptor(QVWin32::OpenFile(
        NameToOpen(narrow, kFunction, path), QVWin32::GENERIC_READ, QVWin32::FILE_SHARE_READ,
        QVWin32::OPEN_EXISTING, QVWin32::FILE_FLAG_OPEN_REPARSE_POINT, error));
    ThrowIfFailed(error, path, kFunction);
    // The kind is taken again from the handle: if the name was swapped between the check and the
    // open, the open file's kind is what counts.
    impl_->regular = impl_->Status(kFunction).kind == QVWin32::FileKind::Regular;
}

CPatchFile::~CPatchFile() = default;

bool CPatchFile::IsRegularFile() const
{
    return impl_->regular;
}

void CPatchFile::Close()
{
    // An empty descriptor takes the handle's place, so later handle calls throw through
    // ThrowIfClosed.
    impl_->file = QVWin32::CDescriptor();
}

void CPatchFile::Flush()
{
    // Nothing is buffered for a read-only file, so flushing only checks that the file is open.
    impl_->ThrowIfClosed(u"QVDeployerCore::CPatchFile::Flush");
}

std::uint32_t CPatchFile::GetCapabilities() const
{
    impl_->ThrowIfClosed(u"QVDeployerCore::CPatchFile::GetCapabilities");
    return QVCore::IO::StreamCanRead | QVCore::IO::StreamCanSeek;
}

std::uint64_t CPatchFile::GetLength() const
{
    // The length comes from the open handle, not the name, so it matches the file being read.
    return impl_->Status(u"QVDeployerCore::CPatchFile::GetLength").identity.size;
}

std::u16string CPatchFile::GetName() const
{
    return impl_->path;
}

std::uint64_t CPatchFile::GetPosition() const
{
    // A zero move from the current position reports the position without changing it.
    return impl_->Move(0, QVWin32::FILE_CURRENT, u"QVDeployerCore::CPatchFile::GetPosition");
}

std::size_t CPatchFile::Read(void* buffer, std::size_t count)
{
    constexpr const char16_t* kFunction = u"QVDeployerCore::CPatchFile::Read";
    impl_->ThrowIfClosed(kFunction);
    // One call reads at most what 32 bits count; a short read is allowed to any caller.
    const auto chunk =
        static_cast<std::uint32_t>(std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max()));
    std::uint32_t read = 0;
    ThrowIfFailed(QVWin32::ReadFile(impl_->file.Get(), buffer, chunk, read), impl_->path, kFunction);
    return read;
}

std::uint64_t CPatchFile::Seek(std::int64_t offset, std::uint32_t origin)
{
    // Any origin other than SeekBegin or SeekEnd is taken as relative to the current position.
    const std::uint32_t moveMethod = origin == QVCore::IO::SeekBegin ? QVWin32::FILE_BEGIN
                                     : origin == QVCore::IO::SeekEnd ? QVWin32::FILE_END
                                                                     : QVWin32::FILE_CURRENT;
    return impl_->Move(offset, moveMethod, u"QVDeployerCore::CPatchFile::Seek");
}

void CPatchFile::Write(const void*, std::size_t)
{
    throw QVCore::CNotSupportedException(std::nullopt, QV_SITE(u"QVDeployerCore::CPatchFile::Write"));
}

} // namespace QVDeployerCore
