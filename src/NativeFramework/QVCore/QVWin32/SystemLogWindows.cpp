#include "QVWin32/SystemLog.h"

#include "QVCore/CString.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/Win32Interop.h"

#include <windows.h>

namespace QVWin32
{

namespace
{
// The Application event log: one entry per record under the ident as its source. A source that no
// installer registered still logs; the viewer then shows the text without a message file.
class CEventLog final : public ISystemLog
{
public:
    void Write(int severity, const std::string& ident, const std::string& message) override
    {
        constexpr const char16_t* kFunction = u"QVWin32::CEventLog::Write";
        const auto source = ToWide(ident);
        const std::u16string text = QVCore::CString::FromUtf8Lenient(message);
        const std::wstring wideText(text.begin(), text.end());
        const HANDLE log = ::RegisterEventSourceW(nullptr, source ? source->c_str() : L"QVPackager");
        if (log == nullptr)
        {
            throw CWin32Exception(::GetLastError(), std::nullopt, QV_SITE(kFunction));
        }
        const WORD type = severity <= LOG_SEVERITY_ERROR ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE;
        const wchar_t* strings[] = {wideText.c_str()};
        const BOOL reported = ::ReportEventW(log, type, 0, 0, nullptr, 1, 0, strings, nullptr);
        const DWORD error = ::GetLastError();
        ::DeregisterEventSource(log);
        if (!reported)
        {
            throw CWin32Exception(error, std::nullopt, QV_SITE(kFunction));
        }
    }
};
} // namespace

ISystemLog& GetSystemLog()
{
    static CEventLog log;
    return log;
}

} // namespace QVWin32
