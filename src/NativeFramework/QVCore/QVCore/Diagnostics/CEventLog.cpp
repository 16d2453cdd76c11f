/*
 * Checks and converts the event source once at construction. Each entry is built from the user's
 * SID in brackets followed by the given strings, each on a new line. Every entry is written at
 * error severity.
 */
#include "QVCore/Diagnostics/CEventLog.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CEnvironment.h"
#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"

namespace QVCore::Diagnostics
{

CEventLog::CEventLog(const char16_t* source, QVWin32::ISystemLog& log) : log_(log)
{
    constexpr const char16_t* kFunction = u"QVCore::Diagnostics::CEventLog::CEventLog";
    if (source == nullptr)
    {
        throw CArgumentNullException(u"source", std::nullopt, QV_SITE(kFunction));
    }
    if (*source == u'\0')
    {
        throw CArgumentException(u"source", LoadMessage(IDS_CANNOT_BE_EMPTY), QV_SITE(kFunction));
    }
    // The source is stored converted, since every write passes it in that form.
    source_ = CString::ToMultiByte(source);
}

void CEventLog::WriteEntry(const std::vector<std::u16string>& strings)
{
    // For strings {"a", "b"} the text is "[<sid>]\na\nb". An empty vector gives just the bracketed
    // SID.
    std::u16string text(1, u'[');
    text += CEnvironment::GetUserSid().ToString();
    text += u']';
    for (const std::u16string& line : strings)
    {
        text += u'\n';
        text += line;
    }
    log_.Write(QVWin32::LOG_SEVERITY_ERROR, source_, CString::ToMultiByte(text));
}

} // namespace QVCore::Diagnostics
