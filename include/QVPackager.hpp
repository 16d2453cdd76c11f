// QVPackager for C++ callers: an owning pointer for the packager interfaces, views over the records
// the packager hands out, UTF-8/UTF-16 and GUID text helpers, and an exception that carries a failed
// call's HRESULT. Header-only, over QVPackager.h; nothing here is exported by the library.
#ifndef QVPACKAGER_HPP
#define QVPACKAGER_HPP

#include "QVPackager.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace QVPackager
{

// ---- HRESULTs ---------------------------------------------------------------------------------

// The text of the codes the packager's methods return; nullptr for any other code.
inline const char* HResultText(HRESULT hr) noexcept
{
    switch (static_cast<std::uint32_t>(hr))
    {
    case 0x00000000u:
        return "The operation completed successfully.";
    case 0x80004001u:
        return "Not implemented";
    case 0x80004002u:
        return "No such interface supported";
    case 0x80004003u:
        return "Invalid pointer";
    case 0x80004005u:
        return "Unspecified error";
    case 0x80070002u:
        return "The system cannot find the file specified.";
    case 0x80070003u:
        return "The system cannot find the path specified.";
    case 0x80070005u:
        return "Access is denied.";
    case 0x8007000Bu:
        return "An attempt was made to load a program with an incorrect format.";
    case 0x8007000Du:
        return "The data is invalid.";
    case 0x80070032u:
        return "The request is not supported.";
    case 0x80070057u:
        return "The parameter is incorrect.";
    case 0x800700C1u:
        return "%1 is not a valid Win32 application.";
    case 0x800705B4u:
        return "This operation returned because the timeout period expired.";
    case 0x800710DDu:
        return "The operation identifier is not valid.";
    default:
        return nullptr;
    }
}

// "0x80070057 (The parameter is incorrect.)", or the bare hexadecimal code when its text is unknown.
inline std::string FormatHResult(HRESULT hr)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    const char* text = HResultText(hr);
    return text == nullptr ? std::string(code) : std::string(code) + " (" + text + ")";
}

// A failed packager call: what was asked and the HRESULT it returned, and, when the object said
// why, its message (IPackagerErrorInfo). what() is the context and the HRESULT only.
class CHResultError : public std::runtime_error
{
public:
    CHResultError(HRESULT hr, const std::string& what, std::string detail = std::string())
        : std::runtime_error(what + ": " + FormatHResult(hr)), hr_(hr),
          detail_(detail.empty() ? nullptr : std::make_shared<const std::string>(std::move(detail)))
    {
    }
    HRESULT Code() const noexcept { return hr_; }
    // The packager's message for the failure, UTF-8; empty when there is none.
    const std::string& Detail() const noexcept
    {
        static const std::string none;
        return detail_ ? *detail_ : none;
    }

private:
    HRESULT hr_;
    // Shared, so that copying the exception cannot fail.
    std::shared_ptr<const std::string> detail_;
};

// Throws CHResultError for a failure code; `what` names the call.
inline void ThrowIfFailed(HRESULT hr, const std::string& what)
{
    if (FAILED(hr))
    {
        throw CHResultError(hr, what);
    }
}

// ---- Interface pointers -----------------------------------------------------------------------

template <class I>
struct TInterfaceId;
#define QV_INTERFACE_ID(Interface, Iid)                                                                      \
    template <>                                                                                              \
    struct TInterfaceId<Interface>                                                                           \
    {                                                                                                        \
        static const IID& Get() { return Iid; }                                                              \
    };
QV_INTERFACE_ID(IUnknown, IID_IUnknown)
QV_INTERFACE_ID(IPackager92, IID_IPackager92)
QV_INTERFACE_ID(IPackager93, IID_IPackager93)
QV_INTERFACE_ID(IPackager94, IID_IPackager94)
QV_INTERFACE_ID(IPackager2, IID_IPackager2)
QV_INTERFACE_ID(IPackager3, IID_IPackager3)
QV_INTERFACE_ID(IPackager4, IID_IPackager4)
QV_INTERFACE_ID(IPackagerErrorInfo, IID_IPackagerErrorInfo)
#undef QV_INTERFACE_ID

// Owns one reference on a packager interface and releases it when it goes away.
template <class I>
class TPackagerPtr
{
public:
    TPackagerPtr() noexcept = default;
    // Takes over a reference the caller already owns (as CreatePackager and QueryInterface give).
    static TPackagerPtr Attach(I* pointer) noexcept
    {
        TPackagerPtr result;
        result.pointer_ = pointer;
        return result;
    }
    TPackagerPtr(const TPackagerPtr& other) noexcept : pointer_(other.pointer_)
    {
        if (pointer_ != nullptr)
        {
            pointer_->AddRef();
        }
    }
    TPackagerPtr(TPackagerPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    TPackagerPtr& operator=(TPackagerPtr other) noexcept
    {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~TPackagerPtr() { Reset(); }

    void Reset() noexcept
    {
        if (I* old = std::exchange(pointer_, nullptr))
        {
            old->Release();
        }
    }
    I* Get() const noexcept { return pointer_; }
    I* operator->() const noexcept { return pointer_; }
    explicit operator bool() const noexcept { return pointer_ != nullptr; }

    // Another interface on the same object; throws CHResultError when the object lacks it.
    template <class J>
    TPackagerPtr<J> As() const
    {
        void* other = nullptr;
        ThrowIfFailed(pointer_ == nullptr ? E_POINTER
                                          : pointer_->QueryInterface(TInterfaceId<J>::Get(), &other),
                      "QueryInterface");
        return TPackagerPtr<J>::Attach(static_cast<J*>(other));
    }

private:
    I* pointer_ = nullptr;
};

// Creates a packager through `create` (the library's CreatePackager, linked or looked up with
// dlsym) and returns interface I on it.
template <class I>
TPackagerPtr<I> CreatePackagerAs(PFN_CreatePackager create)
{
    void* pointer = nullptr;
    ThrowIfFailed(create == nullptr ? E_POINTER : create(TInterfaceId<I>::Get(), &pointer), "CreatePackager");
    return TPackagerPtr<I>::Attach(static_cast<I*>(pointer));
}

// ---- Records ----------------------------------------------------------------------------------

// A counted array of a record as a span; an empty span for a null pointer.
template <class T>
std::span<const T> MakeSpan(const T* items, std::uint64_t count) noexcept
{
    return items == nullptr ? std::span<const T>()
                            : std::span<const T>(items, static_cast<std::size_t>(count));
}

inline std::span<const PatchSpecifier> Patches(const PatchSpecifierList& list) noexcept
{
    return MakeSpan(list.Patches, list.Count);
}

// A string the packager hands out; null reads as empty.
inline std::u16string_view View(const char16_t* text) noexcept
{
    return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

// ---- Text -------------------------------------------------------------------------------------

// UTF-8 to UTF-16; an ill-formed sequence becomes U+FFFD.
inline std::u16string ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80           ? 1
                           : (lead >> 5) == 0x6  ? 2
                           : (lead >> 4) == 0xE  ? 3
                           : (lead >> 3) == 0x1E ? 4
                                                 : 0;
        char32_t code = length == 1   ? lead
                        : length == 2 ? (lead & 0x1Fu)
                        : length == 3 ? (lead & 0x0Fu)
                                      : (lead & 0x07u);
        bool valid = length != 0 && i + static_cast<std::size_t>(length) <= text.size();
        for (int k = 1; valid && k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            valid = (next & 0xC0u) == 0x80u;
            code = (code << 6) | (next & 0x3Fu);
        }
        static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && code >= kMinimum[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!valid)
        {
            out.push_back(u'\xFFFD');
            ++i;
            continue;
        }
        if (code >= 0x10000)
        {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        }
        else
        {
            out.push_back(static_cast<char16_t>(code));
        }
        i += static_cast<std::size_t>(length);
    }
    return out;
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
inline std::string ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
        {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        else if (code >= 0xD800 && code <= 0xDFFF)
        {
            code = 0xFFFD;
        }
        if (code < 0x80)
        {
            out.push_back(static_cast<char>(code));
        }
        else if (code < 0x800)
        {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
        else if (code < 0x10000)
        {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
        else
        {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

// A GUID in the "D" form: 32 upper-case hexadecimal digits in hyphen-separated groups, no braces.
inline std::string FormatGuid(const GUID& guid)
{
    char text[37];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.Data1,
                  guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                  guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

// Reads the "D" form, with or without braces, in either case; nullopt for anything else.
inline std::optional<GUID> ParseGuid(std::string_view text)
{
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
    {
        text = text.substr(1, 36);
    }
    if (text.size() != 36)
    {
        return std::nullopt;
    }
    std::uint8_t bytes[16] = {};
    std::size_t digits = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23)
        {
            if (c != '-')
            {
                return std::nullopt;
            }
            continue;
        }
        int value = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (value < 0)
        {
            return std::nullopt;
        }
        bytes[digits / 2] = static_cast<std::uint8_t>((bytes[digits / 2] << 4) | value);
        ++digits;
    }
    GUID guid{};
    guid.Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                 (std::uint32_t{bytes[2]} << 8) | bytes[3];
    guid.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    guid.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
    {
        guid.Data4[i] = bytes[8 + i];
    }
    return guid;
}

// A specifier as the packager prints it: the key's "D" form, a comma and the region in decimal.
inline std::string FormatPatch(const PatchSpecifier& patch)
{
    return FormatGuid(patch.Key) + "," + std::to_string(patch.Region);
}

// ---- Error information ------------------------------------------------------------------------

// The message of the last failed call on `object` from this thread (IPackagerErrorInfo), UTF-8;
// empty when the object has none for this thread or cannot say.
template <class I>
std::string LastErrorMessage(I* object) noexcept
{
    try
    {
        void* raw = nullptr;
        if (object == nullptr || FAILED(object->QueryInterface(IID_IPackagerErrorInfo, &raw)) ||
            raw == nullptr)
        {
            return std::string();
        }
        const auto info = TPackagerPtr<IPackagerErrorInfo>::Attach(static_cast<IPackagerErrorInfo*>(raw));
        std::u16string text(256, u'\0');
        std::uint32_t length = 0;
        HRESULT hr = info->GetLastErrorMessage(text.data(), static_cast<std::uint32_t>(text.size()), &length);
        if (hr == QV_E_INSUFFICIENT_BUFFER)
        {
            text.resize(length);
            hr = info->GetLastErrorMessage(text.data(), static_cast<std::uint32_t>(text.size()), &length);
        }
        if (hr != S_OK || length >= text.size())
        {
            return std::string();
        }
        text.resize(length);
        return ToUtf8(text);
    }
    catch (...)
    {
        return std::string();
    }
}

template <class I>
std::string LastErrorMessage(const TPackagerPtr<I>& object) noexcept
{
    return LastErrorMessage(object.Get());
}

// Throws CHResultError for a failure code, with the message `object` (any packager interface, raw
// or owned) gives for it as the detail; `what` names the call.
template <class TObject>
void ThrowIfFailed(HRESULT hr, const std::string& what, const TObject& object)
{
    if (FAILED(hr))
    {
        throw CHResultError(hr, what, LastErrorMessage(object));
    }
}

} // namespace QVPackager

#endif // QVPACKAGER_HPP
