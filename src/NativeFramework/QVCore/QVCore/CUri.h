#pragma once

#include <string>

namespace QVCore
{

// A URL in its normalised text form: taken apart and joined again (see CUriBuilder), without
// decoding or encoding any component.
class CUri
{
public:
    CUri() = default;
    // Raises what CUriBuilder raises for text that cannot be split.
    explicit CUri(const char16_t* uri);

    const std::u16string& ToString() const { return text_; }
    bool IsEmpty() const { return text_.empty(); }

    // The normalised form of a URL text.
    static std::u16string Normalize(const char16_t* uri);

    // Percent-escapes (lower-case hexadecimal) every UTF-8 byte outside printable ASCII and each of
    // the characters blank " # $ % & + , ; < = > ? @ [ \ ] ^ ` { | }; everything else is copied.
    // A null text raises CArgumentNullException ("unescaped").
    static std::u16string Escape(const char16_t* unescaped);

    friend bool operator==(const CUri&, const CUri&) = default;

private:
    std::u16string text_;
};

} // namespace QVCore
