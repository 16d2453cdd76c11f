/*
 * Appends formatted trace records to a log file whose name may contain tokens. The file is opened
 * on the first record, locked against other writers and, when size limits are set, rotated into
 * numbered files. All file state lives in impl under one mutex. A failed open or rotation disables
 * the listener, after which records are dropped.
 */
#include "QVCore/Diagnostics/CLogWriterTraceListener.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CConvert.h"
#include "QVCore/CEnvironment.h"
#include "QVCore/CString.h"
#include "QVCore/Configuration/CConfiguration.h"
#include "QVCore/Diagnostics/CTraceFormatter.h"
#include "QVCore/Diagnostics/Configuration/CQVDiagnosticsSection.h"
#include "QVCore/IO/CFileStream.h"
#include "QVCore/IO/CFindFile.h"
#include "QVCore/IO/CPath.h"
#include "QVCore/OrdinalIgnoreCase.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/FileSystem.h"
#include "QVWin32/SystemErrors.h"

#include <cstdio>
#include <limits>
#include <map>
#include <mutex>

namespace QVCore::Diagnostics
{

using Configuration::CQVDiagnosticsSection;
using IO::CPath;
using QVWin32::CWin32Exception;

namespace
{
using QVWin32::kErrorSharingViolation;
// Written only when the file is empty, so appending to an existing log adds no second mark.
constexpr std::uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

// Fails when the target exists, as the system's move does, rather than replacing another log.
void Rename(const std::u16string& from, const std::u16string& to)
{
    const std::uint32_t error = QVWin32::RenameFile(CString::ToMultiByte(from), CString::ToMultiByte(to), 0);
    if (error != 0)
    {
        throw CWin32Exception(error, from, QV_SITE(u"QVCore::Diagnostics::CLogWriterTraceListener::Rename"));
    }
}

// The cast relies on GetSection returning a CQVDiagnosticsSection for this name. Reading it loads
// the configuration on first use.
std::u16string LogDirectory()
{
    const auto& section = static_cast<const CQVDiagnosticsSection&>(
        QVCore::Configuration::CConfiguration::GetSection(u"qv/qv.diagnostics"));
    return section.GetLogDirectoryExpanded();
}

// Yields "name@domain" for the account of the current user's SID.
std::u16string UserAtDomain()
{
    std::u16string name, domain;
    CEnvironment::GetUserSid().LookupAccount(name, domain);
    return name + u"@" + domain;
}
} // namespace

class CLogWriterTraceListener::impl
{
public:
    std::mutex lock;
    // -1 means no size limit and 1 means no rotation. The constructor replaces both after checking
    // them.
    std::int64_t maximumFileSize = -1;
    std::uint32_t maximumNumberOfFiles = 1;
    // An empty path disables the listener: TraceEventCore returns early and never reopens.
    std::u16string currentPath;
    std::unique_ptr<IO::CFileStream> stream;

    // Leaves the listener permanently silent, because the cleared path stops later reopening. It
    // is noexcept because it runs inside catch blocks.
    void Disable() noexcept
    {
        stream.reset();
        currentPath.clear();
    }

    bool Open()
    {
        try
        {
            // OPEN_ALWAYS creates the file or opens the existing one, which is then appended to
            // from its end.
            stream = std::make_unique<IO::CFileStream>(currentPath.c_str(), QVWin32::GENERIC_WRITE,
                                                       QVWin32::FILE_SHARE_READ, nullptr,
                                                       QVWin32::OPEN_ALWAYS, QVWin32::FILE_ATTRIBUTE_NORMAL);
            // Readers may share the file, writers may not: the lock stands for the share mode.
            if (!stream->TryLock(0, std::numeric_limits<std::int64_t>::max()))
            {
                // Thrown inside the try, so it is caught below and disables the listener like any
                // other open failure.
                throw CWin32Exception(kErrorSharingViolation, currentPath,
                                      QV_SITE(u"QVCore::Diagnostics::CLogWriterTraceListener::OpenFile"));
            }
            // Seek returns the new position, and 0 means the file is empty.
            if (stream->Seek(0, IO::SeekEnd) == 0)
            {
                stream->Write(kByteOrderMark, sizeof kByteOrderMark);
            }
            return true;
        }
        catch (const CException&)
        {
            Disable();
            return false;
        }
    }

    bool EnforceRetentionPolicy()
    {
        // With a single file or no size limit, the file simply grows.
        if (maximumNumberOfFiles == 1 || maximumFileSize == -1)
        {
            return true;
        }
        // The stream sits at the end, so the position is the file size. The check comes before the
        // write, so a file can pass the limit by one line: limit 1000, size 990, a 50-byte line
        // gives 1040, and the next record rotates.
        if (static_cast<std::int64_t>(stream->GetPosition()) < maximumFileSize)
        {
            return true;
        }
        try
        {
            Rotate();
            // Reopens the now-absent current path, which starts a fresh file with a byte order
            // mark.
            return Open();
        }
        catch (const CException&)
        {
            Disable();
            return false;
        }
    }

    // With 3 files, "trace.log", "trace.1" and "trace.2": keep is 1, so "trace.2" is deleted.
    // "trace.1" becomes "trace.2" and "trace.log" becomes "trace.1", and Open then recreates
    // "trace.log".
    void Rotate()
    {
        const std::u16string directory = CPath::GetDirectoryName(currentPath.c_str());
        // "trace.log" becomes the pattern "trace.*".
        const std::u16string pattern =
            CPath::GetFileName(CPath::ChangeExtension(currentPath.c_str(), u".*").c_str());
        const std::u16string liveExtension = CPath::GetExtension(currentPath.c_str());

        std::map<std::int32_t, std::u16string> numbered;
        // A bare file name has no directory, so the current one is searched.
        IO::CFindFile find(directory.empty() ? u"." : directory.c_str(), pattern.c_str(), false, true, false);
        for (IO::CFindFile::SEntry entry; find.Next(entry);)
        {
            const std::u16string extension = CPath::GetExtension(entry.name.c_str());
            // Skips the live log itself and names that have no extension.
            if (CompareOrdinalIgnoreCase(extension, liveExtension) == 0 || extension.empty())
            {
                continue;
            }
            try
            {
                // The +1 skips the dot, so ".2" parses as 2 and ".bak" fails the parse.
                numbered[CConvert::ToInt32(extension.c_str() + 1)] = entry.path;
            }
            catch (const CArgumentException&)
            {
                // Not one of the numbered logs ("bak", ...): left alone.
            }
        }

        // Two slots are used by the live file and the new ".1". With 2 files keep is 0, so every
        // numbered log is deleted.
        const std::int64_t keep = static_cast<std::int64_t>(maximumNumberOfFiles) - 2;
        for (auto it = numbered.begin(); it != numbered.end();)
        {
            if (it->first > keep)
            {
                QVWin32::RemoveFile(CString::ToMultiByte(it->second));
                it = numbered.erase(it);
            }
            else
            {
                ++it;
            }
        }
        // Renames from the highest number down so each target is already free, since Rename
        // refuses to overwrite.
        for (auto it = numbered.rbegin(); it != numbered.rend(); ++it)
        {
            const std::u16string next = CString::Format(u".%u", static_cast<std::uint32_t>(it->first + 1));
            Rename(it->second, CPath::ChangeExtension(it->second.c_str(), next.c_str()));
        }
        // The stream is closed first, so the live file is renamed with no handle of this listener
        // open on it.
        stream.reset();
        Rename(currentPath, CPath::ChangeExtension(currentPath.c_str(), u".1"));
    }
};

// Leaves the path empty when fileName is null or empty, so such a listener writes nothing. An
// unknown token in the name raises before the limits are checked.
CLogWriterTraceListener::CLogWriterTraceListener(const char16_t* fileName, const char16_t* listenerName,
                                                 std::int64_t maximumFileSize,
                                                 std::uint32_t maximumNumberOfFiles)
    : CTraceListener(listenerName != nullptr ? listenerName : u""), impl_(std::make_unique<impl>())
{
    constexpr const char16_t* kFunction =
        u"QVCore::Diagnostics::CLogWriterTraceListener::CLogWriterTraceListener";
    if (listenerName == nullptr)
    {
        throw CArgumentNullException(u"listenerName", std::nullopt, QV_SITE(kFunction));
    }
    if (fileName != nullptr && *fileName != u'\0')
    {
        impl_->currentPath = ParseFileName(fileName);
    }
    CheckLimits(maximumFileSize, maximumNumberOfFiles, kFunction);
    impl_->maximumFileSize = maximumFileSize;
    impl_->maximumNumberOfFiles = maximumNumberOfFiles;
}

CLogWriterTraceListener::~CLogWriterTraceListener() = default;

void CLogWriterTraceListener::CheckLimits(std::int64_t maximumFileSize, std::uint32_t maximumNumberOfFiles,
                                          const char16_t* function)
{
    // Valid sizes are -1 or at least 1; 0 and -5 both raise.
    if (maximumFileSize < 1 && maximumFileSize != -1)
    {
        throw CArgumentOutOfRangeException(u"maximumFileSizem", CString::Format(u"%I64d", maximumFileSize),
                                           std::nullopt, QV_SITE(function));
    }
    if (maximumNumberOfFiles == 0)
    {
        throw CArgumentOutOfRangeException(u"maximumNumberOfFiles",
                                           CString::Format(u"%u", maximumNumberOfFiles), std::nullopt,
                                           QV_SITE(function));
    }
}

// Records after Close are dropped for good, because the path is cleared too.
void CLogWriterTraceListener::Close()
{
    std::lock_guard lock(impl_->lock);
    impl_->Disable();
}

std::u16string CLogWriterTraceListener::GetCurrentPath() const
{
    std::lock_guard lock(impl_->lock);
    return impl_->currentPath;
}

// "LOGDIRECTORY" must match in case, while "USERNAME" matches in any case. Any other token is read
// from the environment; if it is not found there, ParseFileName raises.
std::u16string CLogWriterTraceListener::ParseFileName(const char16_t* fileName)
{
    const std::u16string text = fileName != nullptr ? fileName : u"";
    return CQVDiagnosticsSection::ReplaceTokens(
        text,
        [&](const std::u16string& token) -> std::u16string
        {
            if (token == u"LOGDIRECTORY")
            {
                return LogDirectory();
            }
            if (CompareOrdinalIgnoreCase(token, u"USERNAME") == 0)
            {
                return UserAtDomain();
            }
            if (auto value = CQVDiagnosticsSection::GetEnvironmentVariable(token))
            {
                return *value;
            }
            throw CArgumentException(u"fileName",
                                     CString::Format(u"Invalid token '%s' in file name '%s'.", token, text),
                                     QV_SITE(u"QVCore::Diagnostics::CLogWriterTraceListener::ParseFileName"));
        });
}

void CLogWriterTraceListener::TraceEventCore(const CTraceRecord& record, const std::u16string& sourceName,
                                             TraceEventType eventType, std::uint32_t id,
                                             const std::u16string& message)
{
    // Formatting needs no lock, so threads format side by side and queue only for the file.
    std::string line = CTraceFormatter::FormatUtf8(record, sourceName, eventType, id, message);
    // The line ends with CRLF, unlike the console listener's single "\n".
    line += "\r\n";
    std::lock_guard lock(impl_->lock);
    // Opens lazily on the first record. With no path, or after Open fails and disables the
    // listener, the record is dropped silently.
    if (impl_->stream == nullptr && (impl_->currentPath.empty() || !impl_->Open()))
    {
        return;
    }
    // Rotation happens before the write, so the line goes into the fresh file.
    if (!impl_->EnforceRetentionPolicy())
    {
        return;
    }
    // Errors from the write itself are not caught here and reach the caller.
    impl_->stream->Write(line.data(), line.size());
}

} // namespace QVCore::Diagnostics
