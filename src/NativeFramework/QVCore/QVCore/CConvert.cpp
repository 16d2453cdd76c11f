/*
 * Converts bytes to and from hexadecimal or Base64 text, and reads decimal text into 32- and
 * 64-bit integers. Base64 encoding hands slices to OpenSSL's EVP_EncodeBlock and adds optional CR
 * LF breaks while copying its output; decoding is done here one character at a time. The integer
 * readers share ReadDecimal, which validates the whole text once and yields a sign, a magnitude
 * and an overflow flag; each reader then narrows that to its own width with saturation. Bad input
 * always throws.
 */
#include "QVCore/CConvert.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"
#include "QVCore/HexDigits.h"

#include <openssl/evp.h>

#include <limits>
#include <string_view>

namespace QVCore
{

namespace
{
constexpr std::size_t kBase64LineLength = 76;

[[noreturn]] void RejectBase64()
{
    throw CFormatException(LoadMessage(IDS_INVALID_BASE64), QV_SITE(u"QVCore::CConvert::FromBase64String"));
}

// Index of c in the standard Base64 alphabet, or -1 for anything else; '=' also gives -1, as
// FromBase64String handles it before calling this.
int Base64Value(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
    {
        return c - u'A';
    }
    if (c >= u'a' && c <= u'z')
    {
        return c - u'a' + 26;
    }
    if (c >= u'0' && c <= u'9')
    {
        return c - u'0' + 52;
    }
    if (c == u'+')
    {
        return 62;
    }
    if (c == u'/')
    {
        return 63;
    }
    return -1;
}

bool IsBase64Blank(char16_t c)
{
    // Only these four are skipped by FromBase64String; vertical tab and form feed are rejected,
    // unlike in IsCSpace.
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

// The C library's white space (isspace in the "C" locale).
bool IsCSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// What strtol/strtoul see in a decimal text: the sign and the magnitude (saturated at the 64-bit
// maximum).
struct SDecimal
{
    bool negative = false;
    std::uint64_t magnitude = 0;
    bool overflow = false;
};

// function names the caller in the raised exceptions. Only white space and one sign may precede
// the digits; no digits, or anything after them, throws.
SDecimal ReadDecimal(const char16_t* value, const char16_t* function)
{
    if (value == nullptr)
    {
        throw CArgumentNullException(u"value", std::nullopt, QV_SITE(function));
    }
    const std::u16string_view text(value);
    if (text.empty())
    {
        throw CArgumentException(u"value", LoadMessage(IDS_CANNOT_BE_EMPTY), QV_SITE(function));
    }
    SDecimal result;
    std::size_t pos = 0;
    while (pos < text.size() && IsCSpace(text[pos]))
    {
        ++pos;
    }
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-'))
    {
        result.negative = text[pos++] == u'-';
    }
    const std::size_t digitsStart = pos;
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9')
    {
        const unsigned digit = text[pos++] - u'0';
        // Tests before multiplying, so the value never wraps: magnitude*10+digit exceeds the
        // maximum exactly when magnitude is above (max-digit)/10. Once the flag is set it stays
        // set, and later digits are still consumed and checked.
        if (result.magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
        {
            result.overflow = true;
        }
        else
        {
            result.magnitude = result.magnitude * 10 + digit;
        }
    }
    // Without digits the C conversion consumes nothing, so the whole text remains.
    if (pos == digitsStart || pos != text.size())
    {
        // Example: " -12" passes, while "+" and "12 " both throw; trailing white space is not
        // skipped.
        throw CArgumentException(u"value", CString::Format(LoadMessage(IDS_INVALID_INTEGER), value),
                                 QV_SITE(function));
    }
    return result;
}

// strtoul's rule at a given width: an overflowing magnitude gives the maximum, a minus sign
// negates modulo the width.
template <class T>
T ToUnsigned(const SDecimal& decimal)
{
    // Example at 32 bits: "-1" gives 0-1 = 4294967295, and both "4294967296" and "-4294967296"
    // give 4294967295 whatever the sign.
    if (decimal.overflow || decimal.magnitude > std::numeric_limits<T>::max())
    {
        return std::numeric_limits<T>::max();
    }
    const T magnitude = static_cast<T>(decimal.magnitude);
    return decimal.negative ? static_cast<T>(T{0} - magnitude) : magnitude;
}
} // namespace

// data must be non-null even when length is 0; the result has exactly 2*length characters.
std::u16string CConvert::ToHexString(const std::uint8_t* data, std::size_t length)
{
    if (data == nullptr)
    {
        throw CArgumentNullException(u"value", std::nullopt, QV_SITE(u"QVCore::CConvert::ToHexString"));
    }
    std::u16string text;
    text.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i)
    {
        AppendHexByte(text, data[i], true);
    }
    return text;
}

std::vector<std::uint8_t> CConvert::FromHexString(const char16_t* value)
{
    if (value == nullptr)
    {
        throw CArgumentNullException(u"value", std::nullopt, QV_SITE(u"QVCore::CConvert::FromHexString"));
    }
    const std::u16string_view text(value);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    // Steps two characters at a time; with an odd length the last step has no low digit (low = -1)
    // and throws. An empty text gives an empty vector.
    for (std::size_t i = 0; i < text.size(); i += 2)
    {
        const int high = HexDigitValue(text[i]);
        const int low = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
        if (high < 0 || low < 0)
        {
            throw CFormatException(LoadMessage(IDS_INVALID_BASE16),
                                   QV_SITE(u"QVCore::CConvert::FromHexString"));
        }
        bytes.push_back(static_cast<std::uint8_t>((high << 4) | low));
    }
    return bytes;
}

std::u16string CConvert::ToBase64String(const std::uint8_t* data, std::size_t length, bool insertLineBreaks)
{
    if (data == nullptr)
    {
        throw CArgumentNullException(u"data", std::nullopt, QV_SITE(u"QVCore::CConvert::ToBase64String"));
    }
    std::u16string text;
    // Four characters per started group of three bytes, scaled by 78/76 for the CR LF pairs, plus
    // slack; e.g. 57 bytes reserve 80.
    text.reserve((length + 2) / 3 * 4 * 78 / 76 + 2);
    // EVP_EncodeBlock takes an int length; feed it in slices of whole groups.
    constexpr std::size_t kSlice = 3 * 1024 * 1024;
    std::string block;
    for (std::size_t done = 0; done < length;)
    {
        const std::size_t take = std::min(kSlice, length - done);
        // kSlice is a multiple of three, so only the last slice can end in fill and the slices
        // join into one valid encoding; the extra byte takes the NUL that EVP_EncodeBlock writes.
        block.resize(4 * ((take + 2) / 3) + 1);
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(block.data()), data + done,
                                            static_cast<int>(take));
        for (int i = 0; i < written; ++i)
        {
            // A line plus its CR LF spans 78 characters, so size % 78 == 76 means the current line
            // is full. Example: at size 76 a break makes 78, and the next comes at 154. No break
            // follows the final character.
            if (insertLineBreaks && !text.empty() &&
                text.size() % (kBase64LineLength + 2) == kBase64LineLength)
            {
                text.append(u"\r\n");
            }
            text.push_back(static_cast<char16_t>(block[static_cast<std::size_t>(i)]));
        }
        done += take;
    }
    return text;
}

std::vector<std::uint8_t> CConvert::FromBase64String(const char16_t* value)
{
    if (value == nullptr)
    {
        throw CArgumentNullException(u"value", std::nullopt, QV_SITE(u"QVCore::CConvert::FromBase64String"));
    }
    const std::u16string_view text(value);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    // group gathers six bits per character (fill adds zero bits), count is the characters in the
    // current group, fill its '=' count, finished whether a group has ended in fill.
    std::uint32_t group = 0;
    int count = 0;
    int fill = 0;
    bool finished = false;
    for (const char16_t c : text)
    {
        if (IsBase64Blank(c))
        {
            continue;
        }
        // Nothing but blanks may follow a group that ended in fill.
        if (finished)
        {
            RejectBase64();
        }
        int digit = 0;
        if (c == u'=')
        {
            // Fill stands only in the last one or two places of a group.
            if (count < 2)
            {
                RejectBase64();
            }
            ++fill;
        }
        else
        {
            digit = Base64Value(c);
            if (digit < 0 || fill > 0)
            {
                RejectBase64();
            }
        }
        group = (group << 6) | static_cast<std::uint32_t>(digit);
        if (++count == 4)
        {
            // One '=' leaves 16 meaningful bits (two bytes), two leave 8 (one byte); the low bits
            // under fill are dropped unchecked.
            bytes.push_back(static_cast<std::uint8_t>(group >> 16));
            if (fill < 2)
            {
                bytes.push_back(static_cast<std::uint8_t>(group >> 8));
            }
            if (fill < 1)
            {
                bytes.push_back(static_cast<std::uint8_t>(group));
            }
            finished = fill > 0;
            group = 0;
            count = 0;
        }
    }
    // A non-blank length that is not a multiple of four ends inside a group; an empty or all-blank
    // text gives an empty vector.
    if (count != 0)
    {
        RejectBase64();
    }
    return bytes;
}

// A negative value may reach magnitude 2147483648, which becomes INT32_MIN through 64-bit
// negation; anything larger saturates.
std::int32_t CConvert::ToInt32(const char16_t* value)
{
    const SDecimal decimal = ReadDecimal(value, u"QVCore::CConvert::ToInt32");
    constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int32_t>::max();
    if (decimal.negative)
    {
        return decimal.overflow || decimal.magnitude > kMaxPositive + 1
                   ? std::numeric_limits<std::int32_t>::min()
                   : static_cast<std::int32_t>(-static_cast<std::int64_t>(decimal.magnitude));
    }
    return decimal.overflow || decimal.magnitude > kMaxPositive
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(decimal.magnitude);
}

std::uint32_t CConvert::ToUInt32(const char16_t* value)
{
    return ToUnsigned<std::uint32_t>(ReadDecimal(value, u"QVCore::CConvert::ToUInt32"));
}

std::uint64_t CConvert::ToUInt64(const char16_t* value)
{
    return ToUnsigned<std::uint64_t>(ReadDecimal(value, u"QVCore::CConvert::ToUInt64"));
}

} // namespace QVCore
