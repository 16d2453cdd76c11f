/*
 * Compares two UTF-16 strings code unit by code unit after folding only ASCII lowercase letters to
 * upper case. When the shared prefix is equal, the shorter string sorts first.
 */
#include "QVCore/OrdinalIgnoreCase.h"

#include <algorithm>

namespace QVCore
{

namespace
{
constexpr char16_t FoldToUpper(char16_t c) noexcept
{
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}
} // namespace

int CompareOrdinalIgnoreCase(std::u16string_view left, std::u16string_view right) noexcept
{
    const std::size_t common = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < common; ++i)
    {
        const char16_t a = FoldToUpper(left[i]);
        const char16_t b = FoldToUpper(right[i]);
        if (a != b)
        {
            return a < b ? -1 : 1;
        }
    }
    // With an equal prefix, "ab" against "abc" gives -1 and "ab" against "AB" gives 0.
    return left.size() == right.size() ? 0 : left.size() < right.size() ? -1 : 1;
}

} // namespace QVCore
