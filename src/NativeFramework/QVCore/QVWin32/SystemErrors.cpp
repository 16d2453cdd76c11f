/*
 * Maps error codes to Windows system message texts, and POSIX errno values to Win32 codes, so both
 * platforms report errors in Win32 terms. SystemErrorText sorts a code into one of three cases. A
 * Win32-facility HRESULT is cut to its low 16 bits and looked up among the Win32 codes. Any other
 * failing HRESULT is looked up among the HRESULT texts, and everything else counts as a plain
 * Win32 code. Both tables are searched by binary search and must stay sorted by ascending code.
 */
#include "QVWin32/SystemErrors.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

namespace QVWin32
{

namespace
{
// Sorted by code. Texts as the Windows system message table gives them (inserts are not
// expanded, as the message lookup ignores them).
constexpr std::array<std::pair<std::uint32_t, const char16_t*>, 53> kWin32Texts{{
    {0, u"The operation completed successfully."},
    {1, u"Incorrect function."},
    {2, u"The system cannot find the file specified."},
    {3, u"The system cannot find the path specified."},
    {4, u"The system cannot open the file."},
    {5, u"Access is denied."},
    {6, u"The handle is invalid."},
    {8, u"Not enough memory resources are available to process this command."},
    // A format error at the packager's boundary is reported as this code.
    {11, u"An attempt was made to load a program with an incorrect format."},
    {13, u"The data is invalid."},
    {14, u"Not enough memory resources are available to complete this operation."},
    {17, u"The system cannot move the file to a different disk drive."},
    {18, u"There are no more files."},
    {21, u"The device is not ready."},
    {23, u"Data error (cyclic redundancy check)."},
    {29, u"The system cannot write to the specified device."},
    {30, u"The system cannot read from the specified device."},
    {32, u"The process cannot access the file because it is being used by another process."},
    {33, u"The process cannot access the file because another process has locked a portion of the file."},
    {38, u"Reached the end of the file."},
    {39, u"The disk is full."},
    {50, u"The request is not supported."},
    {80, u"The file exists."},
    {82, u"The directory or file cannot be created."},
    {87, u"The parameter is incorrect."},
    {109, u"The pipe has been ended."},
    {111, u"The file name is too long."},
    {112, u"There is not enough space on the disk."},
    {122, u"The data area passed to a system call is too small."},
    {123, u"The filename, directory name, or volume label syntax is incorrect."},
    {126, u"The specified module could not be found."},
    {127, u"The specified procedure could not be found."},
    {131, u"An attempt was made to move the file pointer before the beginning of the file."},
    {145, u"The directory is not empty."},
    {158, u"The segment is already unlocked."},
    {183, u"Cannot create a file when that file already exists."},
    {193, u"%1 is not a valid Win32 application."},
    {206, u"The filename or extension is too long."},
    {223, u"The file size exceeds the limit allowed and cannot be saved."},
    {234, u"More data is available."},
    {259, u"No more data is available."},
    {267, u"The directory name is invalid."},
    {995, u"The I/O operation has been aborted because of either a thread exit or an application request."},
    {997, u"Overlapped I/O operation is in progress."},
    {1113, u"No mapping for the Unicode character exists in the target multi-byte code page."},
    {1168, u"Element not found."},
    {1314, u"A required privilege is not held by the client."},
    {1332, u"No mapping between account names and security IDs was done."},
    {1392, u"The file or directory is corrupted and unreadable."},
    {1460, u"This operation returned because the timeout period expired."},
    {4317, u"The operation identifier is not valid."},
    {4319, u"The media type is invalid."},
    {6009, u"The specified file is not encrypted."},
}};

// HRESULTs outside the Win32 facility that the program reports.
constexpr std::array<std::pair<std::uint32_t, const char16_t*>, 10> kHResultTexts{{
    {0x80004001, u"Not implemented"},
    {0x80004002, u"No such interface supported"},
    {0x80004003, u"Invalid pointer"},
    {0x80004004, u"Operation aborted"},
    {0x80004005, u"Unspecified error"},
    {0x8000FFFF, u"Catastrophic failure"},
    {0x80010106, u"Cannot change thread mode after it is set."},
    {0x80090006, u"Invalid Signature."},
    {0x80091004, u"Invalid cryptographic message type."},
    {0x8009310B, u"ASN1 bad tag value met."},
}};

// Binary search of a table sorted by ascending code. It gives the entry's text, or nullopt when
// the code has no entry.
template <std::size_t N>
std::optional<std::u16string_view> Find(const std::array<std::pair<std::uint32_t, const char16_t*>, N>& table,
                                        std::uint32_t code)
{
    // lower_bound returns the first entry whose code is not below the key, which is either the
    // match or the next larger code. An entry added out of order can make existing codes
    // impossible to find.
    auto found = std::lower_bound(table.begin(), table.end(), code,
                                  [](const auto& entry, std::uint32_t key) { return entry.first < key; });
    // For example, code 7 lands on the entry for 8; the keys differ, so the result is nullopt.
    if (found == table.end() || found->first != code)
    {
        return std::nullopt;
    }
    // The view points into a string literal, so it stays valid for the whole run.
    return std::u16string_view(found->second);
}
} // namespace

std::optional<std::u16string_view> SystemErrorText(std::uint32_t code) noexcept
{
    // For example, 0x80070005 matches the facility mask and becomes 5, "Access is denied.".
    if ((code & 0xFFFF0000u) == 0x80070000u)
    {
        return Find(kWin32Texts, code & 0xFFFFu);
    }
    // Any other code with the top bit set is an HRESULT failure and is matched whole; 0x80004005
    // gives "Unspecified error".
    if ((code & 0x80000000u) != 0)
    {
        return Find(kHResultTexts, code);
    }
    // Plain Win32 codes, including 0 for success. A code such as 0x00070005, with the top bit
    // clear, is looked up as it is and finds nothing.
    return Find(kWin32Texts, code);
}

std::uint32_t Win32ErrorFromErrno(int error) noexcept
{
    // Several errno values share a code where Windows has no finer one. Every code returned here
    // has a text in kWin32Texts.
    switch (error)
    {
    // 0 maps to 0, success, so errno can be converted without checking it first.
    case 0:
        return 0;
    case ENOENT:
        return 2;
    case ENOTDIR:
        return 3;
    // Running out of descriptors, whether per process or system-wide, maps to "cannot open the
    // file".
    case EMFILE:
    case ENFILE:
        return 4;
    // A read-only file system counts as access denied, the same as a permission failure.
    case EACCES:
    case EPERM:
    case EROFS:
        return 5;
    case EBADF:
        return 6;
    case ENOMEM:
        return 8;
    case EXDEV:
        return 17;
    // EIO reports 30, the read fault, whether the failing call read or wrote.
    case EIO:
        return 30;
    case EBUSY:
    case ETXTBSY:
        return 32;
    // EAGAIN and EDEADLK both report the lock violation, 33.
    case EAGAIN:
    case EDEADLK:
        return 33;
    case EEXIST:
        return 80;
    case EINVAL:
        return 87;
    case EPIPE:
        return 109;
    case ENOSPC:
#ifdef EDQUOT // the Windows C runtime has no disk quotas
    case EDQUOT:
#endif
        return 112;
    // This gives 206 rather than 111, and so the table's "filename or extension is too long" text.
    case ENAMETOOLONG:
        return 206;
    case EFBIG:
        return 223;
    case ENOTEMPTY:
        return 145;
    case EISDIR:
        return 267;
    case ENOEXEC:
        return 193;
    case ENOTSUP:
        return 50;
    case ETIMEDOUT:
        return 1460;
    case ECANCELED:
        return 995;
    case EILSEQ:
        return 1113;
    // Any errno not listed, including negative values, becomes 1, "Incorrect function.".
    default:
        return 1;
    }
}

} // namespace QVWin32
