/*
 * Provides string helpers for part names in the form the archive stores them: no leading slash and
 * "/" as separator. They work on string views and allocate only where a new name is built.
 */
#include "Opc/PartNames.h"

#include "QVCore/OrdinalIgnoreCase.h"

#include <algorithm>

namespace Opc
{

std::u16string_view StripLeadingSlash(std::u16string_view name)
{
    // Only one slash is removed, e.g. "//a" becomes "/a".
    if (!name.empty() && name.front() == u'/')
    {
        name.remove_prefix(1);
    }
    return name;
}

std::u16string NormalizeNewPartName(std::u16string_view name)
{
    std::u16string normalized(StripLeadingSlash(name));
    std::replace(normalized.begin(), normalized.end(), u'\\', u'/');
    return normalized;
}

std::u16string_view GetExtension(std::u16string_view name)
{
    std::size_t slash = name.find_last_of(u'/');
    std::size_t dot = name.find_last_of(u'.');
    // A dot before the last slash belongs to a folder, so "a.b/c" has no extension, while
    // "a/b.tar.gz" gives "gz" and "a/b." gives an empty extension.
    if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash))
    {
        return {};
    }
    return name.substr(dot + 1);
}

bool IsSpecialPart(std::u16string_view name)
{
    std::u16string_view extension = GetExtension(name);
    // The comparison ignores case, so "X.RELS" counts as a relationship part too.
    return QVCore::CompareOrdinalIgnoreCase(extension, u"rels") == 0 ||
           QVCore::CompareOrdinalIgnoreCase(extension, u"psdsxs") == 0;
}

std::u16string RelationshipsPartName(std::u16string_view partName)
{
    partName = StripLeadingSlash(partName);
    std::size_t slash = partName.find_last_of(u'/');
    // A name with no folder gives "_rels/doc.xml.rels" for "doc.xml"; "a/b/doc.xml" gives
    // "a/b/_rels/doc.xml.rels".
    std::u16string_view folder =
        slash == std::u16string_view::npos ? std::u16string_view() : partName.substr(0, slash);
    std::u16string_view file = slash == std::u16string_view::npos ? partName : partName.substr(slash + 1);
    std::u16string result(folder);
    if (!result.empty())
    {
        result += u'/';
    }
    result += u"_rels/";
    result += file;
    result += u".rels";
    return result;
}

std::u16string_view GetFileStem(std::u16string_view name)
{
    std::size_t slash = name.find_last_of(u'/');
    if (slash != std::u16string_view::npos)
    {
        name.remove_prefix(slash + 1);
    }
    std::size_t dot = name.find_last_of(u'.');
    // Only the last extension is removed, e.g. "a/b.tar.gz" gives "b.tar"; a file name without a
    // dot is returned whole.
    return dot == std::u16string_view::npos ? name : name.substr(0, dot);
}

} // namespace Opc
