/*
 * Printf-style formatting of UTF-16 text over a typed argument list, splitting on separator
 * characters, and conversion between UTF-8 and UTF-16. FormatV runs one CFormatter. It copies
 * literal text, parses each conversion into an SSpec (taking any '*' arguments first) and passes
 * it to Emit. Numbers go through snprintf using a narrow spec rebuilt from the SSpec, while
 * characters and strings are padded directly. Every format or argument mismatch ends in
 * RejectFormat. ToWideChar decodes strictly and FromUtf8Lenient substitutes U+FFFD, both through
 * Utf8ToUtf16. ToMultiByte encodes and rejects unpaired surrogates.
 */
#include "QVCore/CString.h"

#include "QVCore/CArgumentException.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/SystemErrors.h"

#include <cstdio>
#include <optional>

namespace QVCore
{

namespace
{
using QVWin32::kErrorInvalidParameter;
using QVWin32::kErrorNoUnicodeTranslation;
constexpr char16_t kReplacement = 0xFFFD;

// Every bad conversion, wrong argument kind or missing argument ends here. It is marked noreturn,
// so callers such as NextInt need no value after it.
[[noreturn]] void RejectFormat()
{
    throw CArgumentException(u"format", std::nullopt, QV_SITE(u"QVCore::CString::Format"));
}

// Decodes one UTF-8 sequence at value[i]; returns the code point or nullopt when malformed
// (overlong forms, surrogates and values above U+10FFFF are malformed). Advances i either way.
std::optional<char32_t> DecodeUtf8(std::string_view value, std::size_t& i)
{
    const auto lead = static_cast<unsigned char>(value[i++]);
    if (lead < 0x80)
    {
        return lead;
    }
    int extra = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    // The lead byte sets the length: 110xxxxx for two bytes, 1110xxxx for three, 11110xxx for
    // four. The minimum is the smallest code that needs that length.
    if ((lead & 0xE0) == 0xC0)
    {
        extra = 1, code = lead & 0x1F, minimum = 0x80;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        extra = 2, code = lead & 0x0F, minimum = 0x800;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        extra = 3, code = lead & 0x07, minimum = 0x10000;
    }
    else
    {
        // A continuation byte (10xxxxxx) or F8..FF as a lead is malformed. i is already past it,
        // so lenient decoding replaces one byte and resumes.
        return std::nullopt;
    }
    for (int k = 0; k < extra; ++k)
    {
        // i stays at the offending byte, so a truncated sequence does not swallow the next
        // character, which is read again as a lead.
        if (i >= value.size() || (static_cast<unsigned char>(value[i]) & 0xC0) != 0x80)
        {
            return std::nullopt;
        }
        code = (code << 6) | (static_cast<unsigned char>(value[i++]) & 0x3F);
    }
    // Example: E2 82 AC builds 0x2, then 0x82, then 0x20AC, which is at least 0x800 and passes. C0
    // 80 yields 0, below 0x80, and is refused as overlong.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    {
        return std::nullopt;
    }
    return code;
}

void AppendUtf16(std::u16string& out, char32_t code)
{
    if (code < 0x10000)
    {
        out.push_back(static_cast<char16_t>(code));
    }
    else
    {
        // Example: U+1F600 less 0x10000 is 0xF600. The high unit is 0xD800+0x3D = 0xD83D and the
        // low unit is 0xDC00+0x200 = 0xDE00.
        code -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    }
}

// Returns false on malformed input when strict, else substitutes U+FFFD.
bool Utf8ToUtf16(std::string_view value, std::u16string& out, bool strict)
{
    // Each UTF-8 byte produces at most one UTF-16 unit (four bytes give two units), so the input
    // size bounds the growth.
    out.reserve(out.size() + value.size());
    for (std::size_t i = 0; i < value.size();)
    {
        std::optional<char32_t> code = DecodeUtf8(value, i);
        if (!code)
        {
            if (strict)
            {
                return false;
            }
            code = kReplacement;
        }
        AppendUtf16(out, *code);
    }
    return true;
}

// Larger widths and precisions are refused: a field that size is a mistake, and honouring it
// would allocate gigabytes.
constexpr int kMaxFieldSize = 100000;

// One parsed conversion. A width or precision of -1 means none was given. Flags are kept as narrow
// characters so NarrowSpec can copy them.
struct SSpec
{
    std::string flags;
    int width = -1;
    int precision = -1;
    enum class ELength
    {
        Default,
        Short,
        Long64
    } length = ELength::Default;
    char16_t conversion = 0;
};

// Used once per FormatV call. next_ walks args_ in order, spec_ is reset for each conversion, and
// Run moves out_ out. format_ is not owned and must outlive Run.
class CFormatter
{
public:
    CFormatter(const char16_t* format, std::span<const CFormatArg> args) : format_(format), args_(args) {}

    std::u16string Run()
    {
        for (const char16_t* p = format_; *p != 0;)
        {
            if (*p != u'%')
            {
                out_.push_back(*p++);
                continue;
            }
            // "%%" writes one percent. A lone '%' at the end reaches ParseSpec on the terminator
            // and is rejected there.
            ++p;
            if (*p == u'%')
            {
                out_.push_back(*p++);
                continue;
            }
            // ParseSpec takes any '*' width and precision arguments before Emit takes the value,
            // the same order as C.
            p = ParseSpec(p);
            Emit();
        }
        return std::move(out_);
    }

private:
    // Asking for more arguments than were passed is a format error, not a read past the span.
    const CFormatArg& Next()
    {
        if (next_ >= args_.size())
        {
            RejectFormat();
        }
        return args_[next_++];
    }

    // A width or precision passed as an argument ("*"), held to the same bound as a written one.
    // A negative width asks for left alignment and a negative precision for none, as in C.
    int NextFieldSize(bool negativeAllowed)
    {
        // Example: "%*d" with -5 passes the bound, and ParseSpec turns it into the '-' flag with
        // width 5. A precision is checked only above, so a negative one is kept and NarrowSpec
        // then omits it.
        const int value = NextInt();
        if (value > kMaxFieldSize || (negativeAllowed && value < -kMaxFieldSize))
        {
            RejectFormat();
        }
        return value;
    }

    int NextInt()
    {
        const CFormatArg& arg = Next();
        // Only integer arguments count as field sizes. Doubles, strings and pointers are rejected.
        if (arg.Kind() == CFormatArg::EKind::Signed)
        {
            return static_cast<int>(arg.Signed());
        }
        if (arg.Kind() == CFormatArg::EKind::Unsigned)
        {
            return static_cast<int>(arg.Unsigned());
        }
        RejectFormat();
    }

    static const char16_t* ParseNumber(const char16_t* p, int& value)
    {
        value = 0;
        // The bound is checked after each digit, so the next multiply cannot overflow: "123456" is
        // rejected at its sixth digit.
        while (*p >= u'0' && *p <= u'9')
        {
            value = value * 10 + (*p++ - u'0');
            if (value > kMaxFieldSize)
            {
                RejectFormat();
            }
        }
        return p;
    }

    const char16_t* ParseSpec(const char16_t* p)
    {
        spec_ = SSpec{};
        // Flags are kept as written, repeats included.
        while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0')
        {
            spec_.flags.push_back(static_cast<char>(*p++));
        }
        if (*p == u'*')
        {
            ++p;
            spec_.width = NextFieldSize(true);
            if (spec_.width < 0)
            {
                spec_.flags.push_back('-');
                spec_.width = -spec_.width;
            }
        }
        else if (*p >= u'0' && *p <= u'9')
        {
            p = ParseNumber(p, spec_.width);
        }
        if (*p == u'.')
        {
            ++p;
            if (*p == u'*')
            {
                ++p;
                spec_.precision = NextFieldSize(false);
            }
            else
            {
                // A '.' with no digits leaves 0, so "%.s" prints nothing, as in C.
                p = ParseNumber(p, spec_.precision);
            }
        }
        // 'h' is Short. A single 'l' stays Default (32-bit integers, wide "%ls"), and "ll", "I64",
        // a lone "I" and "z" are 64-bit. "I32" is read and left Default.
        if (*p == u'h')
        {
            spec_.length = SSpec::ELength::Short, ++p;
        }
        else if (*p == u'l')
        {
            ++p;
            if (*p == u'l')
            {
                spec_.length = SSpec::ELength::Long64, ++p;
            }
        }
        else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4')
        {
            spec_.length = SSpec::ELength::Long64, p += 3;
        }
        else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2')
        {
            p += 3;
        }
        else if (*p == u'I')
        {
            spec_.length = SSpec::ELength::Long64, ++p;
        }
        else if (*p == u'z')
        {
            spec_.length = SSpec::ELength::Long64, ++p;
        }
        // A spec cut off by the end of the text, such as "%5", is rejected rather than read past
        // the terminator.
        if (*p == 0)
        {
            RejectFormat();
        }
        spec_.conversion = *p++;
        return p;
    }

    // Integers, floating values and pointers are printed by snprintf. Characters and strings are
    // padded here. Any other letter, 'n' included, is rejected.
    void Emit()
    {
        switch (spec_.conversion)
        {
        case u'd':
        case u'i':
            EmitInteger(true);
            break;
        case u'u':
        case u'x':
        case u'X':
        case u'o':
            EmitInteger(false);
            break;
        case u'c':
        case u'C':
            EmitCharacter();
            break;
        case u's':
        case u'S':
            EmitString();
            break;
        case u'e':
        case u'E':
        case u'f':
        case u'F':
        case u'g':
        case u'G':
        case u'a':
        case u'A':
            EmitDouble();
            break;
        case u'p':
            EmitPointer();
            break;
        default:
            RejectFormat();
        }
    }

    // The resolved width from '*' is written as a number, so snprintf consumes exactly one
    // argument. Example: "%*.3I64x" with -8 becomes "%-8.3llx".
    std::string NarrowSpec(const char* length) const
    {
        // Appended piece by piece: GCC 12 reports a false -Wrestrict on "literal" + string at -O3.
        std::string spec(1, '%');
        spec += spec_.flags;
        if (spec_.width >= 0)
        {
            spec += std::to_string(spec_.width);
        }
        if (spec_.precision >= 0)
        {
            spec += '.';
            spec += std::to_string(spec_.precision);
        }
        spec += length;
        spec.push_back(static_cast<char>(spec_.conversion));
        return spec;
    }

    template <class T>
    void AppendPrintf(const std::string& spec, T value)
    {
        // The first call only measures. The buffer then gets one more character for snprintf's
        // terminator, which resize drops. A negative size is a format error.
        int size = std::snprintf(nullptr, 0, spec.c_str(), value);
        if (size < 0)
        {
            RejectFormat();
        }
        std::string text(static_cast<std::size_t>(size) + 1, '\0');
        std::snprintf(text.data(), text.size(), spec.c_str(), value);
        text.resize(static_cast<std::size_t>(size));
        out_.append(text.begin(), text.end());
    }

    // The next argument's integer bits; anything but an integer is a format error.
    std::uint64_t NextIntegerBits()
    {
        const CFormatArg& arg = Next();
        if (arg.Kind() == CFormatArg::EKind::Signed)
        {
            // A signed value keeps its two's complement bits: -1 becomes all ones, and EmitInteger
            // narrows it.
            return static_cast<std::uint64_t>(arg.Signed());
        }
        if (arg.Kind() != CFormatArg::EKind::Unsigned)
        {
            RejectFormat();
        }
        return arg.Unsigned();
    }

    void EmitInteger(bool isSigned)
    {
        const std::uint64_t bits = NextIntegerBits();
        // The conversion's width decides how the bits are read, as the C formatter would.
        switch (spec_.length)
        {
        // Examples: -1 with "%u" reads 0xFFFFFFFF and prints 4294967295. 70000 with "%hd" keeps
        // 0x1170 and prints 4464.
        case SSpec::ELength::Short:
            if (isSigned)
            {
                // Variadic arguments are promoted to int anyway, and the 'h' in the spec narrows
                // again inside snprintf.
                AppendPrintf(NarrowSpec("h"), static_cast<int>(static_cast<std::int16_t>(bits)));
            }
            else
            {
                AppendPrintf(NarrowSpec("h"), static_cast<unsigned>(static_cast<std::uint16_t>(bits)));
            }
            break;
        case SSpec::ELength::Default:
            if (isSigned)
            {
                AppendPrintf(NarrowSpec(""), static_cast<std::int32_t>(bits));
            }
            else
            {
                AppendPrintf(NarrowSpec(""), static_cast<std::uint32_t>(bits));
            }
            break;
        case SSpec::ELength::Long64:
            if (isSigned)
            {
                AppendPrintf(NarrowSpec("ll"), static_cast<long long>(bits));
            }
            else
            {
                AppendPrintf(NarrowSpec("ll"), static_cast<unsigned long long>(bits));
            }
            break;
        }
    }

    void EmitDouble()
    {
        const CFormatArg& arg = Next();
        double value = 0;
        // Integer arguments are accepted and converted. No length modifier is needed because
        // double is the default for these conversions.
        switch (arg.Kind())
        {
        case CFormatArg::EKind::Double:
            value = arg.Double();
            break;
        case CFormatArg::EKind::Signed:
            value = static_cast<double>(arg.Signed());
            break;
        case CFormatArg::EKind::Unsigned:
            value = static_cast<double>(arg.Unsigned());
            break;
        default:
            RejectFormat();
        }
        AppendPrintf(NarrowSpec(""), value);
    }

    void EmitPointer()
    {
        const CFormatArg& arg = Next();
        if (arg.Kind() != CFormatArg::EKind::Pointer)
        {
            RejectFormat();
        }
        // Windows prints pointers as 16 upper-case hexadecimal digits.
        AppendPrintf("%016llX",
                     static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(arg.Pointer())));
    }

    void Pad(std::u16string_view text)
    {
        const bool left = spec_.flags.find('-') != std::string::npos;
        // Width is counted in UTF-16 units, and only spaces pad ('0' is not applied). Example:
        // width 5 with "ab" gives "   ab", or "ab   " with '-'.
        const std::size_t width = spec_.width > 0 ? static_cast<std::size_t>(spec_.width) : 0;
        const std::size_t fill = width > text.size() ? width - text.size() : 0;
        if (!left)
        {
            out_.append(fill, u' ');
        }
        out_.append(text);
        if (left)
        {
            out_.append(fill, u' ');
        }
    }

    void EmitCharacter()
    {
        const std::uint64_t code = NextIntegerBits();
        // 'C' or 'h' keeps the low 8 bits, otherwise the low 16. Example: 0x263A prints U+263A
        // with "%c" and ':' (0x3A) with "%C".
        const char16_t unit = spec_.conversion == u'C' || spec_.length == SSpec::ELength::Short
                                  ? static_cast<char16_t>(static_cast<unsigned char>(code))
                                  : static_cast<char16_t>(code);
        Pad(std::u16string_view(&unit, 1));
    }

    void EmitString()
    {
        const CFormatArg& arg = Next();
        // "%s" is wide and "%S" narrow; "%hs" and "%ls" force narrow and wide as in the Windows formatter.
        if (arg.IsNull())
        {
            std::u16string_view text = u"(null)";
            // Precision also cuts the placeholder: "%.3s" gives "(nu".
            if (spec_.precision >= 0 && static_cast<std::size_t>(spec_.precision) < text.size())
            {
                text = text.substr(0, static_cast<std::size_t>(spec_.precision));
            }
            Pad(text);
            return;
        }
        const bool wantNarrow = spec_.length == SSpec::ELength::Short ||
                                (spec_.conversion == u'S' && spec_.length == SSpec::ELength::Default);
        // The argument's kind must match the width the conversion asks for. Anything other than
        // narrow or wide text is rejected.
        if (wantNarrow != (arg.Kind() == CFormatArg::EKind::Narrow) ||
            (arg.Kind() != CFormatArg::EKind::Narrow && arg.Kind() != CFormatArg::EKind::Wide))
        {
            RejectFormat();
        }
        if (arg.Kind() == CFormatArg::EKind::Wide)
        {
            std::u16string_view text = arg.Wide();
            if (spec_.precision >= 0 && static_cast<std::size_t>(spec_.precision) < text.size())
            {
                text = text.substr(0, static_cast<std::size_t>(spec_.precision));
            }
            Pad(text);
        }
        else
        {
            std::string_view text = arg.Narrow();
            // For narrow text the precision counts bytes before decoding. A cut inside a
            // multi-byte sequence leaves a fragment, which lenient decoding turns into U+FFFD.
            if (spec_.precision >= 0 && static_cast<std::size_t>(spec_.precision) < text.size())
            {
                text = text.substr(0, static_cast<std::size_t>(spec_.precision));
            }
            Pad(CString::FromUtf8Lenient(text));
        }
    }

    const char16_t* format_;
    std::span<const CFormatArg> args_;
    std::size_t next_ = 0;
    SSpec spec_;
    std::u16string out_;
};
} // namespace

std::u16string CString::FormatV(const char16_t* format, std::span<const CFormatArg> args)
{
    // A null format raises CArgumentNullException, unlike the CArgumentException the formatter
    // itself raises.
    if (format == nullptr)
    {
        throw CArgumentNullException(u"format", std::nullopt, QV_SITE(u"QVCore::CString::Format"));
    }
    return CFormatter(format, args).Run();
}

std::vector<std::u16string> CString::Split(std::u16string_view value, const char16_t* separator)
{
    if (separator == nullptr)
    {
        throw CArgumentNullException(u"separator", std::nullopt, QV_SITE(u"QVCore::CString::Split"));
    }
    const std::u16string_view separators(separator);
    std::vector<std::u16string> pieces;
    // An empty separator set returns the whole value as one piece.
    if (separators.empty())
    {
        pieces.emplace_back(value);
        return pieces;
    }
    std::size_t start = 0;
    // Each separator character cuts, so "a,,b" with "," gives "a", "", "b". An empty value gives
    // one empty piece.
    for (std::size_t cut = value.find_first_of(separators); cut != std::u16string_view::npos;
         cut = value.find_first_of(separators, start))
    {
        pieces.emplace_back(value.substr(start, cut - start));
        start = cut + 1;
    }
    pieces.emplace_back(value.substr(start));
    return pieces;
}

std::string CString::ToMultiByte(const char16_t* value, std::int64_t length)
{
    if (value == nullptr)
    {
        throw CArgumentNullException(u"value", std::nullopt, QV_SITE(u"QVCore::CString::ToMultiByte"));
    }
    // -1 means the text runs up to its terminator. Anything below that is an invalid parameter.
    if (length < -1)
    {
        throw QVWin32::CWin32Exception(kErrorInvalidParameter, std::nullopt,
                                       QV_SITE(u"QVCore::CString::ToMultiByte"));
    }
    std::u16string_view text = length < 0 ? std::u16string_view(value)
                                          : std::u16string_view(value, static_cast<std::size_t>(length));
    std::string out;
    // Only the first unit is checked for NUL. Zeros later in a given length are encoded as zero
    // bytes.
    if (text.empty() || text[0] == 0)
    {
        return out;
    }
    // Written through a pointer into room for the longest encoding: this runs for every trace record.
    out.resize(text.size() * 3);
    char* next = out.data();
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char32_t code = text[i];
        if (code < 0x80)
        {
            *next++ = static_cast<char>(code);
            continue;
        }
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
        {
            // Example: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        else if (code >= 0xD800 && code <= 0xDFFF)
        {
            // An unpaired high surrogate or a stray low one cannot be encoded.
            throw QVWin32::CWin32Exception(kErrorNoUnicodeTranslation, std::nullopt,
                                           QV_SITE(u"QVCore::CString::ToMultiByte"));
        }
        if (code < 0x800)
        {
            *next++ = static_cast<char>(0xC0 | (code >> 6));
            *next++ = static_cast<char>(0x80 | (code & 0x3F));
        }
        else if (code < 0x10000)
        {
            *next++ = static_cast<char>(0xE0 | (code >> 12));
            *next++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *next++ = static_cast<char>(0x80 | (code & 0x3F));
        }
        else
        {
            *next++ = static_cast<char>(0xF0 | (code >> 18));
            *next++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            *next++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *next++ = static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    // Trims the buffer to the bytes actually written.
    out.resize(static_cast<std::size_t>(next - out.data()));
    return out;
}

std::u16string CString::ToWideChar(const char* value, std::int64_t length)
{
    if (value == nullptr)
    {
        throw CArgumentNullException(u"value", std::nullopt, QV_SITE(u"QVCore::CString::ToWideChar"));
    }
    if (length < -1)
    {
        throw QVWin32::CWin32Exception(kErrorInvalidParameter, std::nullopt,
                                       QV_SITE(u"QVCore::CString::ToWideChar"));
    }
    std::string_view text =
        length < 0 ? std::string_view(value) : std::string_view(value, static_cast<std::size_t>(length));
    std::u16string out;
    if (text.empty() || text[0] == 0)
    {
        return out;
    }
    // Strict decoding. The first malformed sequence raises, and the partly filled result is
    // discarded.
    if (!Utf8ToUtf16(text, out, true))
    {
        throw QVWin32::CWin32Exception(kErrorNoUnicodeTranslation, std::nullopt,
                                       QV_SITE(u"QVCore::CString::ToWideChar"));
    }
    return out;
}

std::u16string CString::FromUtf8Lenient(std::string_view value)
{
    std::u16string out;
    // Never fails on bad input: "\xC3(" gives U+FFFD then '(', because the decoder stops at '('
    // and reads it again.
    Utf8ToUtf16(value, out, false);
    return out;
}

} // namespace QVCore
