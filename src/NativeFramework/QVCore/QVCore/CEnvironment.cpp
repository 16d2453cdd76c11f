/*
 * Reads the process environment: it expands %name% references, returns the current directory
 * through std::filesystem with errors turned into Win32 codes, and returns the process user's SID.
 * Expansion scans for pairs of '%', looks each name up through QVWin32 as multibyte text and
 * converts the value back to UTF-16.
 */
#include "QVCore/CEnvironment.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CString.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/PathText.h"
#include "QVWin32/SystemErrors.h"
#include "QVWin32/SystemInfo.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace QVCore
{

std::u16string CEnvironment::ExpandEnvironmentVariables(const char16_t* toExpand)
{
    if (toExpand == nullptr)
    {
        throw CArgumentNullException(u"toExpand", std::nullopt,
                                     QV_SITE(u"QVCore::CEnvironment::ExpandEnvironmentVariables"));
    }
    const std::u16string_view text(toExpand);
    std::u16string result;
    result.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size())
    {
        const std::size_t open = text.find(u'%', pos);
        const std::size_t close = open == std::u16string_view::npos ? open : text.find(u'%', open + 1);
        // A '%' with no closing partner ends the scan; the rest, that '%' included, is copied
        // unchanged.
        if (close == std::u16string_view::npos)
        {
            break;
        }
        result.append(text.substr(pos, open - pos));
        // "%%" holds no name: the first "%" is plain text and the second may open a reference.
        if (close == open + 1)
        {
            // Example: "%%X%" yields "%" followed by X's value, while "100%%" stays unchanged.
            result.push_back(u'%');
            pos = open + 1;
            continue;
        }
        const std::u16string name(text.substr(open + 1, close - open - 1));
        // A name holding "=" would match the tail of another variable's entry.
        const std::optional<std::string> value =
            name.find(u'=') == std::u16string::npos
                ? QVWin32::GetEnvironmentText(CString::ToMultiByte(name).c_str())
                : std::nullopt;
        // An unset name and a name holding '=' both throw, naming the variable.
        if (!value)
        {
            throw CArgumentException(
                u"toExpand",
                CString::Format(
                    u"A string to expand has a reference to non-existent environment variable '%s'", name),
                QV_SITE(u"QVCore::CEnvironment::ExpandEnvironmentVariables"));
        }
        result.append(CString::ToWideChar(*value));
        pos = close + 1;
    }
    result.append(text.substr(pos));
    return result;
}

std::u16string CEnvironment::GetCurrentDirectoryW()
{
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (error)
    {
        // error.value() is read as an errno value and mapped to a Win32 code.
        throw QVWin32::CWin32Exception(QVWin32::Win32ErrorFromErrno(error.value()), std::nullopt,
                                       QV_SITE(u"QVCore::CEnvironment::GetCurrentDirectoryW"));
    }
    return QVWin32::PathText(current);
}

QVWin32::CSid CEnvironment::GetUserSid()
{
    return QVWin32::CSid::ForProcessUser();
}

} // namespace QVCore
