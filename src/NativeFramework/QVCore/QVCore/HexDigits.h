#pragma once

namespace QVCore
{

// The value of one hexadecimal digit of either case, or -1 for any other character.
constexpr int HexDigitValue(char32_t c) noexcept
{
    if (c >= U'0' && c <= U'9')
    {
        return static_cast<int>(c - U'0');
    }
    if (c >= U'a' && c <= U'f')
    {
        return static_cast<int>(c - U'a' + 10);
    }
    if (c >= U'A' && c <= U'F')
    {
        return static_cast<int>(c - U'A' + 10);
    }
    return -1;
}

// Appends the two hexadecimal digits of a byte, high digit first, in the case asked for.
template <class TString>
void AppendHexByte(TString& text, unsigned char byte, bool upperCase)
{
    constexpr char kLower[] = "0123456789abcdef";
    constexpr char kUpper[] = "0123456789ABCDEF";
    const char* digits = upperCase ? kUpper : kLower;
    text.push_back(static_cast<typename TString::value_type>(digits[byte >> 4]));
    text.push_back(static_cast<typename TString::value_type>(digits[byte & 0x0F]));
}

} // namespace QVCore
