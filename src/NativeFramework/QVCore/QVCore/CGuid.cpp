/*
 * Converts GUIDs between the 16-byte layout and text, and makes new random ones. The text form
 * prints Data1..Data3 most significant byte first. ToTextOrder and FromTextOrder translate between
 * the stored fields and a byte array in that printed order, and NewGuid, ToString and ParseDigits
 * all work on that array. Equality and ordering compare the raw stored bytes instead.
 */
#include "QVCore/CGuid.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CReproducibleRun.h"
#include "QVCore/CString.h"
#include "QVCore/HexDigits.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/SystemInfo.h"

#include <cstring>
#include <optional>
#include <string_view>

namespace QVCore
{

namespace
{
constexpr std::size_t kDigitsLength = 36;

// The 16 bytes in the order the text form prints them (Data1..Data3 big-endian).
void ToTextOrder(const GUID& value, unsigned char (&bytes)[16])
{
    for (int i = 0; i < 4; ++i)
    {
        // Shifts of 24, 16, 8 and 0 take Data1's bytes from the most significant down, so
        // 0x12345678 gives 12 34 56 78.
        bytes[i] = static_cast<unsigned char>(value.Data1 >> (24 - 8 * i));
    }
    bytes[4] = static_cast<unsigned char>(value.Data2 >> 8);
    bytes[5] = static_cast<unsigned char>(value.Data2);
    bytes[6] = static_cast<unsigned char>(value.Data3 >> 8);
    bytes[7] = static_cast<unsigned char>(value.Data3);
    std::memcpy(bytes + 8, value.Data4, 8);
}

GUID FromTextOrder(const unsigned char (&bytes)[16])
{
    GUID value{};
    for (int i = 0; i < 4; ++i)
    {
        // Each step shifts in one more byte, most significant first, which undoes ToTextOrder.
        value.Data1 = (value.Data1 << 8) | bytes[i];
    }
    value.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    value.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    std::memcpy(value.Data4, bytes + 8, 8);
    return value;
}

bool IsHyphenPosition(std::size_t i)
{
    // The layout is 8 digits, hyphen, 4, hyphen, 4, hyphen, 4, hyphen, 12 digits, which makes 36
    // characters.
    return i == 8 || i == 13 || i == 18 || i == 23;
}

std::optional<GUID> ParseDigits(std::u16string_view text)
{
    if (text.size() != kDigitsLength)
    {
        return std::nullopt;
    }
    unsigned char bytes[16] = {};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (IsHyphenPosition(i))
        {
            if (text[i] != u'-')
            {
                return std::nullopt;
            }
            continue;
        }
        const int digit = HexDigitValue(text[i]);
        if (digit < 0)
        {
            return std::nullopt;
        }
        // Two nibbles fill each byte, high one first: "a7" gives 0x0A, then 0xA7. The 32 digits
        // fill exactly 16 bytes.
        bytes[nibble / 2] = static_cast<unsigned char>((bytes[nibble / 2] << 4) | digit);
        ++nibble;
    }
    return FromTextOrder(bytes);
}
} // namespace

CGuid CGuid::NewGuid()
{
    unsigned char bytes[16];
    // Reproducible bytes take precedence. The system source is asked only when no run is active.
    if (!Internal::NextReproducibleBytes(bytes))
    {
        if (const std::uint32_t error = QVWin32::GenerateRandom(bytes); error != 0)
        {
            throw QVWin32::CWin32Exception(error, std::nullopt, QV_SITE(u"QVCore::CGuid::NewGuid"));
        }
    }
    // Random identifiers carry version 4 and the RFC 4122 variant, as the system's generator does.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // The top two bits are forced to 10, so 0xFF becomes 0xBF. Byte 6 above likewise turns 0xA7
    // into 0x47, so the third group starts with 4.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    return CGuid(FromTextOrder(bytes));
}

std::u16string CGuid::ToString(const char16_t* format) const
{
    const std::u16string_view letters = format == nullptr ? u"" : format;
    char16_t letter = letters.empty() ? u'D' : letters[0];
    if (letter >= u'a' && letter <= u'z')
    {
        letter = static_cast<char16_t>(letter - u'a' + u'A');
    }
    // Only a single letter passes after folding to upper case. "dd" or "X" raise, and the whole
    // given text is reported as the value.
    if (letters.size() > 1 || (letter != u'D' && letter != u'N' && letter != u'B' && letter != u'P'))
    {
        throw CArgumentOutOfRangeException(u"format", std::u16string(letters), std::nullopt,
                                           QV_SITE(u"QVCore::CGuid::ToString"));
    }
    unsigned char bytes[16];
    ToTextOrder(value_, bytes);
    std::u16string digits;
    digits.reserve(kDigitsLength + 2);
    for (std::size_t i = 0; i < 16; ++i)
    {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 groups. "N" omits them.
        if (letter != u'N' && (i == 4 || i == 6 || i == 8 || i == 10))
        {
            digits.push_back(u'-');
        }
        AppendHexByte(digits, bytes[i], false);
    }
    if (letter == u'B')
    {
        return u"{" + digits + u"}";
    }
    if (letter == u'P')
    {
        return u"(" + digits + u")";
    }
    return digits;
}

CGuid CGuid::Parse(const char16_t* guid)
{
    if (guid == nullptr)
    {
        throw CArgumentNullException(u"guid", std::nullopt, QV_SITE(u"QVCore::CGuid::Parse"));
    }
    std::u16string_view text(guid);
    if (text.empty())
    {
        throw CArgumentException(u"guid", LoadMessage(IDS_CANNOT_BE_EMPTY), QV_SITE(u"QVCore::CGuid::Parse"));
    }
    if (text[0] == u'{')
    {
        // Only the next 36 characters are passed on. If fewer remain, substr gives a shorter view,
        // which ParseDigits rejects by its length.
        text = text.substr(1, kDigitsLength);
    }
    const std::optional<GUID> value = ParseDigits(text);
    if (!value)
    {
        throw CArgumentException(u"guid", CString::Format(u"Invalid GUID string '%s'", guid),
                                 QV_SITE(u"QVCore::CGuid::Parse"));
    }
    return CGuid(*value);
}

bool operator==(const CGuid& left, const CGuid& right)
{
    // Compares the structure as stored, so Data1..Data3 compare in memory byte order, not in
    // printed order.
    return std::memcmp(&left.value_, &right.value_, sizeof(GUID)) == 0;
}

std::strong_ordering operator<=>(const CGuid& left, const CGuid& right)
{
    return std::memcmp(&left.value_, &right.value_, sizeof(GUID)) <=> 0;
}

} // namespace QVCore
