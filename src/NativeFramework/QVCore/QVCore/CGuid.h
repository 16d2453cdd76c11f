#pragma once

#include "QVPackager.h"

#include <compare>
#include <string>

namespace QVCore
{

// A 16-byte identifier in the GUID layout (little-endian Data1..Data3, then eight bytes).
class CGuid
{
public:
    CGuid() = default;
    explicit CGuid(const GUID& value) : value_(value) {}

    // A new random (version 4) identifier from the system's random source. A failure of that
    // source raises CWin32Exception with its error.
    static CGuid NewGuid();

    // format is one letter, upper or lower case; null or empty means "D".
    // "D" xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx, "N" the digits alone, "B" {D}, "P" (D); digits are
    // lower case. Any other format raises CArgumentOutOfRangeException ("format").
    std::u16string ToString(const char16_t* format = nullptr) const;

    // Reads the 36-character "D" form (either case). A text starting with "{" is read from the next
    // character and the closing brace is not required. A null text raises
    // CArgumentNullException, an empty or malformed one CArgumentException (all for "guid").
    static CGuid Parse(const char16_t* guid);

    const GUID& Value() const { return value_; }

    friend bool operator==(const CGuid& left, const CGuid& right);
    // Byte-wise order of the 16 bytes as stored.
    friend std::strong_ordering operator<=>(const CGuid& left, const CGuid& right);

private:
    GUID value_{};
};

// Whether two raw GUIDs (interface identifiers among them) are the same 16 bytes.
inline bool IsEqualGuid(const GUID& left, const GUID& right)
{
    return CGuid(left) == CGuid(right);
}

} // namespace QVCore
