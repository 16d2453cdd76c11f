#include "CPatchFile.h"

#include "QVCore/CExceptions.h"
#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"
#include "QVWin32/CDescriptor.h"
#include "QVWin32/CWin32Exception.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace QVDeployerCore
{

using QVWin32::CWin32Exception;

class CPatchFile::impl
{
public:
    std::u16string path;
    QVWin32::CDescriptor file;
    bool regular = false;

    int Fd() const noexcept { return file.Get(); }

    void ThrowIfClosed(const char16_t* function) const
    {
        if (!file.IsOpen())
        {
            throw QVCore::CInvalidOperationException(QVCore::LoadMessage(QVCore::IDS_HANDLE_INVALID),
                                                     QV_SITE(function));
        }
    }

    struct stat Status(const char16_t* function) const
    {
        ThrowIfClosed(function);
        struct stat status
        {
        };
        if (::fstat(Fd(), &status) != 0)
        {
            CWin32Exception::ThrowLastError(path, QV_SITE(function));
        }
        return status;
    }
};

CPatchFile::CPatchFile(const std::u16string& path) : impl_(std::make_unique<impl>())
{
    constexpr const char16_t* kFunction = u"QVDeployerCore::CPatchFile::CPatchFile";
    impl_->path = path;
    const std::string narrow = QVCore::CString::ToMultiByte(path);
    int fd = -1;
    do
    {
        fd = ::open(narrow.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        CWin32Exception::ThrowLastError(path, QV_SITE(kFunction));
    }
    impl_->file = QVWin32::CDescriptor(fd);
    impl_->regular = S_ISREG(impl_->Status(kFunction).st_mode);
}

CPatchFile::~CPatchFile() = default;

bool CPatchFile::IsRegularFile() const
{
    return impl_->regular;
}

void CPatchFile::Close()
{
    impl_->file = QVWin32::CDescriptor();
}

void CPatchFile::Flush()
{
    impl_->ThrowIfClosed(u"QVDeployerCore::CPatchFile::Flush");
}

std::uint32_t CPatchFile::GetCapabilities() const
{
    impl_->ThrowIfClosed(u"QVDeployerCore::CPatchFile::GetCapabilities");
    return QVCore::IO::StreamCanRead | QVCore::IO::StreamCanSeek;
}

std::uint64_t CPatchFile::GetLength() const
{
    return static_cast<std::uint64_t>(impl_->Status(u"QVDeployerCore::CPatchFile::GetLength").st_size);
}

std::u16string CPatchFile::GetName() const
{
    return impl_->path;
}

std::uint64_t CPatchFile::GetPosition() const
{
    constexpr const char16_t* kFunction = u"QVDeployerCore::CPatchFile::GetPosition";
    impl_->ThrowIfClosed(kFunction);
    const off_t position = ::lseek(impl_->Fd(), 0, SEEK_CUR);
    if (position < 0)
    {
        CWin32Exception::ThrowLastError(impl_->path, QV_SITE(kFunction));
    }
    return static_cast<std::uint64_t>(position);
}

std::size_t CPatchFile::Read(void* buffer, std::size_t count)
{
    constexpr const char16_t* kFunction = u"QVDeployerCore::CPatchFile::Read";
    impl_->ThrowIfClosed(kFunction);
    ssize_t read;
    do
    {
        read = ::read(impl_->Fd(), buffer, count);
    } while (read < 0 && errno == EINTR);
    if (read < 0)
    {
        CWin32Exception::ThrowLastError(impl_->path, QV_SITE(kFunction));
    }
    return static_cast<std::size_t>(read);
}

std::uint64_t CPatchFile::Seek(std::int64_t offset, std::uint32_t origin)
{
    constexpr const char16_t* kFunction = u"QVDeployerCore::CPatchFile::Seek";
    impl_->ThrowIfClosed(kFunction);
    const int whence = origin == QVCore::IO::SeekBegin ? SEEK_SET
                       : origin == QVCore::IO::SeekEnd ? SEEK_END
                                                       : SEEK_CUR;
    const off_t position = ::lseek(impl_->Fd(), static_cast<off_t>(offset), whence);
    if (position < 0)
    {
        CWin32Exception::ThrowLastError(impl_->path, QV_SITE(kFunction));
    }
    return static_cast<std::uint64_t>(position);
}

void CPatchFile::Write(const void*, std::size_t)
{
    throw QVCore::CNotSupportedException(std::nullopt, QV_SITE(u"QVDeployerCore::CPatchFile::Write"));
}

} // namespace QVDeployerCore
