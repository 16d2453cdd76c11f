/*
 * Builds, prints and parses versions of two to four non-negative parts; a negative build or
 * revision means the part is absent. The constructors chain so the shorter one checks major and
 * minor before each longer one checks its extra part. ToString prints up to the first absent part.
 * TryParse reads dotted decimals without throwing.
 */
#include "QVCore/CVersion.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CString.h"

#include <limits>
#include <optional>

namespace QVCore
{

namespace
{
void CheckPart(const char16_t* name, std::int32_t value)
{
    // A negative part raises CArgumentOutOfRangeException that carries the value as text, for
    // example "-3".
    if (value < 0)
    {
        throw CArgumentOutOfRangeException(name, CString::Format(u"%d", value), std::nullopt,
                                           QV_SITE(u"QVCore::CVersion::CVersion"));
    }
}

// One decimal part at text[pos]; advances pos past its digits.
std::optional<std::int32_t> ReadPart(std::u16string_view text, std::size_t& pos)
{
    const std::size_t start = pos;
    std::int64_t value = 0;
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9')
    {
        value = value * 10 + (text[pos++] - u'0');
        // The 64-bit sum is checked after every digit, so "2147483648" fails on its last digit
        // before anything wraps.
        if (value > std::numeric_limits<std::int32_t>::max())
        {
            return std::nullopt;
        }
    }
    // An empty part fails, as in "1..2", ".1" or "".
    if (pos == start)
    {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}
} // namespace

CVersion::CVersion(std::int32_t major, std::int32_t minor) : major_(major), minor_(minor)
{
    CheckPart(u"major", major);
    CheckPart(u"minor", minor);
}

CVersion::CVersion(std::int32_t major, std::int32_t minor, std::int32_t build) : CVersion(major, minor)
{
    CheckPart(u"build", build);
    build_ = build;
}

CVersion::CVersion(std::int32_t major, std::int32_t minor, std::int32_t build, std::int32_t revision)
    : CVersion(major, minor, build)
{
    CheckPart(u"revision", revision);
    revision_ = revision;
}

std::u16string CVersion::ToString() const
{
    if (build_ < 0)
    {
        return CString::Format(u"%d.%d", major_, minor_);
    }
    if (revision_ < 0)
    {
        return CString::Format(u"%d.%d.%d", major_, minor_, build_);
    }
    return CString::Format(u"%d.%d.%d.%d", major_, minor_, build_, revision_);
}

bool CVersion::TryParse(std::u16string_view text, CVersion& result)
{
    // Build and revision start at -1, so "1.2" gives a version that prints as "1.2".
    std::int32_t parts[4] = {0, 0, -1, -1};
    std::size_t count = 0;
    std::size_t pos = 0;
    while (true)
    {
        const std::optional<std::int32_t> part = ReadPart(text, pos);
        if (!part)
        {
            return false;
        }
        parts[count++] = *part;
        if (pos == text.size())
        {
            break;
        }
        // A fifth part is refused ("1.2.3.4.5"). A trailing dot fails on the next, empty ReadPart
        // ("1.2.").
        if (text[pos] != u'.' || count == 4)
        {
            return false;
        }
        ++pos;
    }
    // A lone number such as "7" is not a version.
    if (count < 2)
    {
        return false;
    }
    // result changes only on success. The fields are set directly without CheckPart, since
    // ReadPart accepts no signs and so yields no negative values.
    result = CVersion();
    result.major_ = parts[0];
    result.minor_ = parts[1];
    result.build_ = parts[2];
    result.revision_ = parts[3];
    return true;
}

} // namespace QVCore
