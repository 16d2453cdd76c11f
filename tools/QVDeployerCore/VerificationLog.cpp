/*
 * Appends one UTF-8 line per verdict to the log file set by SetPath, opening the file afresh for
 * each line.
 */
#include "VerificationLog.h"

#include "QVCore/CDateTime.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CFileStream.h"

namespace QVDeployerCore
{

void CVerificationLog::Write(bool acceptable, const std::u16string& subject, const std::string& reason) const
{
    if (path_.empty())
    {
        return;
    }
    const std::string line = QVCore::CString::ToMultiByte(QVCore::CDateTime::UtcNow().ToString(u"o")) +
                             (acceptable ? " acceptable: " : " not acceptable: ") +
                             QVCore::CString::ToMultiByte(subject) + ": " + reason + "\n";
    // OPEN_ALWAYS creates a missing log and the seek to the end makes each write an append; other
    // processes may read the file meanwhile.
    QVCore::IO::CFileStream log(path_.c_str(), QVWin32::GENERIC_WRITE, QVWin32::FILE_SHARE_READ, nullptr,
                                QVWin32::OPEN_ALWAYS, QVWin32::FILE_ATTRIBUTE_NORMAL);
    log.Seek(0, QVCore::IO::SeekEnd);
    log.Write(line.data(), line.size());
    log.Close();
}

} // namespace QVDeployerCore
