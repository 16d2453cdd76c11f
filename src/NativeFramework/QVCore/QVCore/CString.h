#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace QVCore
{

// One argument of CString::Format. Arguments are captured by type so that a mismatch between a
// conversion and its argument is reported instead of reading garbage.
class CFormatArg
{
public:
    enum class EKind
    {
        Signed,
        Unsigned,
        Double,
        Wide,
        Narrow,
        Pointer,
    };

    template <std::signed_integral T>
    CFormatArg(T value) : kind_(EKind::Signed), signed_(value)
    {
    }
    template <std::unsigned_integral T>
    CFormatArg(T value) : kind_(EKind::Unsigned), unsigned_(value)
    {
    }
    template <class T>
    requires std::is_enum_v<T> CFormatArg(T value) : CFormatArg(static_cast<std::underlying_type_t<T>>(value))
    {
    }
    template <std::floating_point T>
    CFormatArg(T value) : kind_(EKind::Double), double_(value)
    {
    }
    CFormatArg(const char16_t* value)
        : kind_(EKind::Wide), wide_(value ? value : u""), null_(value == nullptr)
    {
    }
    CFormatArg(const std::u16string& value) : kind_(EKind::Wide), wide_(value) {}
    CFormatArg(std::u16string_view value) : kind_(EKind::Wide), wide_(value) {}
    CFormatArg(const char* value) : kind_(EKind::Narrow), narrow_(value ? value : ""), null_(value == nullptr)
    {
    }
    CFormatArg(const std::string& value) : kind_(EKind::Narrow), narrow_(value) {}
    CFormatArg(std::string_view value) : kind_(EKind::Narrow), narrow_(value) {}
    // A null pointer prints "(null)" under %s and %S.
    CFormatArg(std::nullptr_t) : kind_(EKind::Wide), null_(true) {}
    CFormatArg(const void* value) : kind_(EKind::Pointer), pointer_(value) {}

    EKind Kind() const { return kind_; }
    bool IsNull() const { return null_; }
    std::int64_t Signed() const { return signed_; }
    std::uint64_t Unsigned() const { return unsigned_; }
    double Double() const { return double_; }
    std::u16string_view Wide() const { return wide_; }
    std::string_view Narrow() const { return narrow_; }
    const void* Pointer() const { return pointer_; }

private:
    EKind kind_;
    union
    {
        std::int64_t signed_;
        std::uint64_t unsigned_;
        double double_;
        const void* pointer_ = nullptr;
    };
    std::u16string_view wide_;
    std::string_view narrow_;
    bool null_ = false;
};

// Static operations on UTF-16 strings.
class CString
{
public:
    // printf-style formatting with the Windows wide conventions: "%s" a wide string, "%S" a narrow
    // (UTF-8) string, "%c"/"%C" a wide/narrow character, "l" and "I32" 32-bit, "ll", "I64" and "I"
    // 64-bit, "h" 16-bit. A null format raises CArgumentNullException ("format"); a conversion the
    // formatter rejects (unknown letter, missing or mismatched argument) raises CArgumentException
    // ("format").
    template <class... TArgs>
    static std::u16string Format(const char16_t* format, const TArgs&... args)
    {
        if constexpr (sizeof...(TArgs) == 0)
        {
            return FormatV(format, {});
        }
        else
        {
            const CFormatArg list[] = {CFormatArg(args)...};
            return FormatV(format, list);
        }
    }
    static std::u16string FormatV(const char16_t* format, std::span<const CFormatArg> args);

    // Cuts value at every character that occurs in separator. Empty pieces are kept, so n
    // separators always give n + 1 pieces; an empty separator gives the whole value. A null
    // separator raises CArgumentNullException ("separator").
    static std::vector<std::u16string> Split(std::u16string_view value, const char16_t* separator);

    // UTF-16 -> UTF-8. A length of -1 reads up to the terminating NUL; a value whose first
    // character is NUL gives an empty result. A null value raises CArgumentNullException ("value");
    // a length below -1 raises CWin32Exception 87; a lone surrogate raises CWin32Exception 1113.
    static std::string ToMultiByte(const char16_t* value, std::int64_t length = -1);
    static std::string ToMultiByte(std::u16string_view value)
    {
        return ToMultiByte(value.empty() ? u"" : value.data(), Length(value));
    }

    // UTF-8 -> UTF-16 with the same rules; malformed UTF-8 raises CWin32Exception 1113.
    static std::u16string ToWideChar(const char* value, std::int64_t length = -1);
    static std::u16string ToWideChar(std::string_view value)
    {
        return ToWideChar(value.empty() ? "" : value.data(), Length(value));
    }

    // UTF-8 -> UTF-16 for texts that must never fail (system messages, type names, paths in
    // diagnostics): malformed sequences become U+FFFD.
    static std::u16string FromUtf8Lenient(std::string_view value);

private:
    template <class TView>
    static std::int64_t Length(TView value)
    {
        return static_cast<std::int64_t>(value.size());
    }
};

} // namespace QVCore
