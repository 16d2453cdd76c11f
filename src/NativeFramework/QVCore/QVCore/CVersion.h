#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace QVCore
{

// A version of two to four non-negative parts; an absent build or revision is stored as -1.
class CVersion
{
public:
    // 0.0 with build and revision absent.
    CVersion() = default;
    // Each part is checked in order major, minor, build, revision: the first negative one raises
    // CArgumentOutOfRangeException naming it, with the number as actual value.
    CVersion(std::int32_t major, std::int32_t minor);
    CVersion(std::int32_t major, std::int32_t minor, std::int32_t build);
    CVersion(std::int32_t major, std::int32_t minor, std::int32_t build, std::int32_t revision);

    // "major.minor", "major.minor.build" or all four parts, depending on which are present.
    std::u16string ToString() const;

    // Reads "major.minor[.build[.revision]]" in decimal. Returns false, leaving result untouched,
    // for an empty text, a missing or extra part, a negative or too large number or any other character.
    static bool TryParse(std::u16string_view text, CVersion& result);

    std::int32_t Major() const { return major_; }
    std::int32_t Minor() const { return minor_; }
    std::int32_t Build() const { return build_; }
    std::int32_t Revision() const { return revision_; }

    // Part by part; an absent part (-1) sorts before any present one.
    friend auto operator<=>(const CVersion&, const CVersion&) = default;

private:
    std::int32_t major_ = 0;
    std::int32_t minor_ = 0;
    std::int32_t build_ = -1;
    std::int32_t revision_ = -1;
};

} // namespace QVCore
