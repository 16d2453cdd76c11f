#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QVCore
{

// Text forms of binary data and integers.
class CConvert
{
public:
    // Two upper-case hexadecimal digits per byte. A null data pointer raises
    // CArgumentNullException ("value").
    static std::u16string ToHexString(const std::uint8_t* data, std::size_t length);
    // Digits of either case, two per byte; an odd length or any other character raises
    // CFormatException "Invalid base 16 string". A null value raises CArgumentNullException ("value").
    static std::vector<std::uint8_t> FromHexString(const char16_t* value);

    // Standard Base64 with "=" fill; with insertLineBreaks a CR LF follows every 76 characters
    // when more follow. A null data pointer raises CArgumentNullException ("data").
    static std::u16string ToBase64String(const std::uint8_t* data, std::size_t length,
                                         bool insertLineBreaks = false);
    // Tab, CR, LF and space are skipped anywhere. Any other character outside the alphabet, fill
    // in the wrong place or a text ending inside a group of four raises CFormatException
    // "Invalid base 64 string". A null value raises CArgumentNullException ("value").
    static std::vector<std::uint8_t> FromBase64String(const char16_t* value);

    // Decimal text read as the Windows C library reads it: leading white space and a sign are
    // allowed, out-of-range numbers saturate (the unsigned forms negate a leading minus modulo
    // their width). A null value raises CArgumentNullException, an empty one CArgumentException
    // "Cannot be empty", trailing characters CArgumentException "Invalid integer number string"
    // (all for "value").
    static std::int32_t ToInt32(const char16_t* value);
    static std::uint32_t ToUInt32(const char16_t* value);
    static std::uint64_t ToUInt64(const char16_t* value);
};

} // namespace QVCore
