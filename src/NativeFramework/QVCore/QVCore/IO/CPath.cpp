/*
 * Takes path texts apart and joins them as plain strings, treating "\" and "/" alike, with ":"
 * ending a drive; only NormalizePath and GetTempPathW consult the file system. Every public method
 * first passes its arguments through Require, so a null pointer raises CArgumentNullException
 * naming the argument and the method before any work is done.
 */
#include "QVCore/IO/CPath.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CEnvironment.h"
#include "QVCore/CString.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/FileInformation.h"
#include "QVWin32/PathText.h"
#include "QVWin32/SystemErrors.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace QVCore::IO
{

namespace
{
constexpr std::u16string_view kSeparators = u"\\/";
constexpr std::u16string_view kSeparatorsAndDrive = u"\\/:";

bool IsSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

// The view points into the caller's text, so it is valid only while that text lives.
std::u16string_view Require(const char16_t* value, const char16_t* name, const char16_t* function)
{
    if (value == nullptr)
    {
        throw CArgumentNullException(name, std::nullopt, QV_SITE(function));
    }
    return value;
}

} // namespace

std::u16string CPath::Combine(const char16_t* path1, const char16_t* path2)
{
    const std::u16string_view first = Require(path1, u"path1", u"QVCore::IO::CPath::Combine");
    const std::u16string_view second = Require(path2, u"path2", u"QVCore::IO::CPath::Combine");
    // A rooted second path wins: Combine("a", "C:x") and Combine("a", "/x") return the second, and
    // Combine("", "b") gives "b".
    if (first.empty() || (!second.empty() && IsSeparator(second[0])) ||
        (second.size() > 1 && second[1] == u':'))
    {
        return std::u16string(second);
    }
    if (second.empty())
    {
        return std::u16string(first);
    }
    std::u16string result(first);
    // Combine("a", "b") gives "a/b", while a first path ending in "\" or ":" is joined without an
    // added separator, as "C:" and "b" give "C:b".
    if (kSeparatorsAndDrive.find(first.back()) == std::u16string_view::npos)
    {
        result.push_back(u'/');
    }
    result.append(second);
    return result;
}

std::u16string CPath::GetFileName(const char16_t* path)
{
    const std::u16string_view text = Require(path, u"path", u"QVCore::IO::CPath::GetFileName");
    // With no separator or drive the whole text is the name; "C:name" gives "name" and "dir/"
    // gives an empty text.
    const std::size_t last = text.find_last_of(kSeparatorsAndDrive);
    return std::u16string(last == std::u16string_view::npos ? text : text.substr(last + 1));
}

namespace
{
// Where the file name's extension starts, or npos.
std::size_t ExtensionStart(std::u16string_view text)
{
    const std::size_t dot = text.find_last_of(u'.');
    const std::size_t last = text.find_last_of(kSeparatorsAndDrive);
    // A dot counts only after the last separator or drive, so "a.b/c" has no extension and
    // "x/a.tar.gz" starts at ".gz".
    return dot != std::u16string_view::npos && (last == std::u16string_view::npos || dot > last)
               ? dot
               : std::u16string_view::npos;
}
} // namespace

std::u16string CPath::GetExtension(const char16_t* path)
{
    const std::u16string_view text = Require(path, u"path", u"QVCore::IO::CPath::GetExtension");
    const std::size_t start = ExtensionStart(text);
    return std::u16string(start == std::u16string_view::npos ? std::u16string_view() : text.substr(start));
}

std::u16string CPath::ChangeExtension(const char16_t* path, const char16_t* extension)
{
    const std::u16string_view text = Require(path, u"path", u"QVCore::IO::CPath::ChangeExtension");
    const std::u16string_view replacement =
        Require(extension, u"extension", u"QVCore::IO::CPath::ChangeExtension");
    // With no extension the start is npos and substr keeps the whole text, so "a/b" with ".c"
    // gives "a/b.c", as "a/b.txt" does.
    return std::u16string(text.substr(0, ExtensionStart(text))) + std::u16string(replacement);
}

std::u16string CPath::GetDirectoryName(const char16_t* path)
{
    const std::u16string_view text = Require(path, u"path", u"QVCore::IO::CPath::GetDirectoryName");
    // Only real separators count here; a drive is handled by hasDrive and the root rules below.
    const std::size_t last = text.find_last_of(kSeparators);
    const bool hasDrive = text.size() > 1 && text[1] == u':';
    if (last == std::u16string_view::npos)
    {
        // "X:name" keeps its drive.
        return std::u16string(hasDrive ? text.substr(0, 2) : std::u16string_view());
    }
    // The separator of a root is part of the root: "/x" -> "/", "X:\x" -> "X:\". As with the
    // system's remove-file-spec rule, a leading pair keeps only one: "//x" and "//" -> "/".
    std::size_t rootLength = 0;
    if (hasDrive && text.size() > 2 && IsSeparator(text[2]))
    {
        rootLength = 3;
    }
    else if (IsSeparator(text[0]))
    {
        rootLength = 1;
    }
    // "X:\dir\f" is cut at 6, giving "X:\dir"; in "/x" the cut at 0 lies inside the root of length
    // 1, so "/" stays.
    return std::u16string(text.substr(0, last < rootLength ? rootLength : last));
}

std::u16string CPath::NormalizePath(const char16_t* path)
{
    const std::u16string_view text = Require(path, u"path", u"QVCore::IO::CPath::NormalizePath");
    QVWin32::FileInformation information;
    // Only whether the name can be looked up matters; the information itself is discarded and any
    // nonzero code becomes the exception.
    const std::uint32_t error =
        QVWin32::GetFileInformationByName(CString::ToMultiByte(text), true, information);
    if (error != 0)
    {
        throw QVWin32::CWin32Exception(error, std::nullopt, QV_SITE(u"QVCore::IO::CPath::NormalizePath"));
    }
    return std::u16string(text);
}

std::u16string CPath::GetTempPathW()
{
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error)
    {
        // The errno value is converted to a Win32 code so that callers catch one exception type.
        throw QVWin32::CWin32Exception(QVWin32::Win32ErrorFromErrno(error.value()), std::nullopt,
                                       QV_SITE(u"QVCore::IO::CPath::GetTempPathW"));
    }
    // Passing through NormalizePath makes a missing temporary folder raise here.
    std::u16string result = NormalizePath(QVWin32::PathText(temp).c_str());
    // "/tmp" becomes "/tmp/"; a result already ending in either separator is left alone.
    if (result.empty() || !IsSeparator(result.back()))
    {
        result.push_back(u'/');
    }
    return result;
}

} // namespace QVCore::IO
