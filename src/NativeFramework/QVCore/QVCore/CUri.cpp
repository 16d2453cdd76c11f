/*
 * Keeps a URL in normalised form by splitting it with CUriBuilder and joining the parts again. It
 * also percent-escapes text byte by byte after converting it to UTF-8.
 */
#include "QVCore/CUri.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CString.h"
#include "QVCore/CUriBuilder.h"
#include "QVCore/HexDigits.h"

#include <string_view>

namespace QVCore
{

namespace
{
constexpr std::string_view kEscaped = " \"#$%&+,;<=>?@[\\]^`{|}";

bool NeedsEscape(unsigned char byte)
{
    // Bytes outside 0x20..0x7E include control characters, DEL and every byte of a multi-byte
    // UTF-8 sequence. For example "é" is 0xC3 0xA9, so both bytes are escaped.
    return byte < 0x20 || byte > 0x7E || kEscaped.find(static_cast<char>(byte)) != std::string_view::npos;
}
} // namespace

CUri::CUri(const char16_t* uri) : text_(Normalize(uri))
{
}

std::u16string CUri::Normalize(const char16_t* uri)
{
    return CUriBuilder(uri).ToString();
}

std::u16string CUri::Escape(const char16_t* unescaped)
{
    if (unescaped == nullptr)
    {
        throw CArgumentNullException(u"unescaped", std::nullopt, QV_SITE(u"QVCore::CUri::Escape"));
    }
    const std::string bytes = CString::ToMultiByte(unescaped);
    std::string escaped;
    // Each byte grows to at most three characters ("%" and two hex digits).
    escaped.reserve(bytes.size() * 3);
    for (const char c : bytes)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (NeedsEscape(byte))
        {
            escaped.push_back('%');
            AppendHexByte(escaped, byte, false);
        }
        else
        {
            escaped.push_back(c);
        }
    }
    return CString::ToWideChar(escaped);
}

} // namespace QVCore
