/*
 * Supplies GetFullPath on POSIX: it picks a root ("//" for a network share, "/" for an absolute
 * path, or the current directory joined to a relative one) and hands the rest to Normalize, which
 * rebuilds it from its parts joined with "/".
 */
#include "QVCore/IO/CPath.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CEnvironment.h"

#include <string_view>
#include <vector>

namespace QVCore::IO
{

namespace
{
constexpr std::u16string_view kSeparators = u"\\/";

bool IsSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

// Resolves "." and ".." and folds separators in a path that starts with root.
std::u16string Normalize(std::u16string_view root, std::u16string_view rest, bool trailingSeparator)
{
    std::vector<std::u16string_view> parts;
    std::size_t start = 0;
    // The "<=" visits the part after the last separator too; empty parts from repeated or trailing
    // separators are skipped.
    while (start <= rest.size())
    {
        std::size_t end = rest.find_first_of(kSeparators, start);
        if (end == std::u16string_view::npos)
        {
            end = rest.size();
        }
        const std::u16string_view part = rest.substr(start, end - start);
        if (part == u"..")
        {
            // A ".." above the root is dropped: "/../a" gives "/a".
            if (!parts.empty())
            {
                parts.pop_back();
            }
        }
        else if (!part.empty() && part != u".")
        {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::u16string result(root);
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        if (i > 0)
        {
            result.push_back(u'/');
        }
        result.append(parts[i]);
    }
    // A trailing separator is kept only after some part, so "/" stays "/" rather than "//".
    if (trailingSeparator && !parts.empty())
    {
        result.push_back(u'/');
    }
    return result;
}
} // namespace

std::u16string CPath::GetFullPath(const char16_t* path)
{
    if (path == nullptr)
    {
        throw CArgumentNullException(u"path", std::nullopt, QV_SITE(u"QVCore::IO::CPath::GetFullPath"));
    }
    const std::u16string_view text = path;
    const bool trailing = !text.empty() && IsSeparator(text.back());
    if (text.size() > 1 && IsSeparator(text[0]) && IsSeparator(text[1]))
    {
        return Normalize(u"//", text.substr(2), trailing);
    }
    if (!text.empty() && IsSeparator(text[0]))
    {
        return Normalize(u"/", text, trailing);
    }
    const std::u16string current = CEnvironment::GetCurrentDirectoryW();
    // Current "/home/u" and "a/../b" give "/home/u/b"; the joined text is absolute, so its leading
    // "/" folds into the root.
    return Normalize(u"/", current + u"/" + std::u16string(text), trailing);
}

} // namespace QVCore::IO
