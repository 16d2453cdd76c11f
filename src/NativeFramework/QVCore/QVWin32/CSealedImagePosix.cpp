/*
 * Builds the POSIX sealed image: a memory file is created, the bytes are written in full, and only
 * then are the seals added, since a write seal would block the copy. GetPath names the descriptor
 * through /proc.
 */
#include "QVWin32/CSealedImage.h"

#include "QVCore/CString.h"
#include "QVWin32/CWin32Exception.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace QVWin32
{

namespace
{

constexpr const char16_t* kFunction = u"QVWin32::CSealedImage::CSealedImage";

// MFD_EXEC: where memory files are not executable unless asked for (vm.memfd_noexec), a library
// needs it; kernels older than the flag refuse it, and there every memory file is executable.
constexpr unsigned int kMemoryFileExecutable = 0x0010U;
// Sealing must be allowed at creation, or F_ADD_SEALS fails later.
constexpr unsigned int kSealedMemoryFile = MFD_CLOEXEC | MFD_ALLOW_SEALING;
constexpr int kSeals = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL;

[[noreturn]] void ThrowLastError()
{
    CWin32Exception::ThrowLastError(std::nullopt, QV_SITE(kFunction));
}

int CreateMemoryFile(const std::string& name)
{
    int fd = ::memfd_create(name.c_str(), kSealedMemoryFile | kMemoryFileExecutable);
    // Only EINVAL triggers the retry without the executable flag.
    if (fd < 0 && errno == EINVAL)
    {
        fd = ::memfd_create(name.c_str(), kSealedMemoryFile);
    }
    if (fd < 0)
    {
        ThrowLastError();
    }
    return fd;
}

} // namespace

CSealedImage::CSealedImage(std::span<const std::uint8_t> bytes, const std::u16string& name)
    : descriptor_(CreateMemoryFile(QVCore::CString::ToMultiByte(name)))
{
    std::size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t n = ::write(descriptor_.Get(), bytes.data() + done, bytes.size() - done);
        // Writes are retried after a signal and continue after a short write.
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            // A zero-byte write sets no errno, so ENOSPC is set to give the raised error a code.
            if (n == 0)
            {
                errno = ENOSPC;
            }
            ThrowLastError();
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fcntl(descriptor_.Get(), F_ADD_SEALS, kSeals) != 0)
    {
        ThrowLastError();
    }
}

CSealedImage::~CSealedImage() = default;

std::string CSealedImage::GetPath() const
{
    // Descriptor 7, for example, gives "/proc/self/fd/7".
    return "/proc/self/fd/" + std::to_string(descriptor_.Get());
}

} // namespace QVWin32
