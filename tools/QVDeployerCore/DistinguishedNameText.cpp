/*
 * Parses distinguished-name text from vendor rules into type/value pairs. CNameReader walks the
 * text once with a single cursor. An optional leading slash switches the separator from comma to
 * slash. After that, each part is a type read up to '=' and a value read up to the separator, with
 * blanks normalized by NormalizeBlanks. Any malformed part makes the whole parse return nothing.
 */
#include "DistinguishedNameText.h"

#include <algorithm>

namespace QVDeployerCore
{

namespace
{

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

bool IsTypeCharacter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' ||
           c == u'.';
}

class CNameReader
{
public:
    explicit CNameReader(std::u16string_view text) : text_(text) {}

    std::optional<std::vector<NameAttribute>> Read()
    {
        SkipBlanks();
        if (!AtEnd() && text_[at_] == u'/')
        {
            separator_ = u'/';
            ++at_;
        }
        std::vector<NameAttribute> attributes;
        for (;;)
        {
            NameAttribute attribute;
            if (!ReadType(attribute.type) || !ReadValue(attribute.value))
            {
                return std::nullopt;
            }
            attributes.push_back(std::move(attribute));
            if (AtEnd())
            {
                return attributes;
            }
            // Only a separator can stop ReadValue before the end, so this steps over it. A
            // trailing separator then fails in ReadType at the end of the text.
            ++at_; // the separator
        }
    }

private:
    bool AtEnd() const { return at_ >= text_.size(); }

    void SkipBlanks()
    {
        while (!AtEnd() && IsBlank(text_[at_]))
        {
            ++at_;
        }
    }

    bool ReadType(std::u16string& type)
    {
        const std::size_t start = at_;
        while (!AtEnd() && text_[at_] != u'=' && text_[at_] != separator_)
        {
            ++at_;
        }
        // Meeting the separator or the end before '=' means a part without a type, such as the
        // empty part in "CN=a,,O=b".
        if (AtEnd() || text_[at_] != u'=')
        {
            return false;
        }
        type = NormalizeBlanks(text_.substr(start, at_ - start));
        ++at_;
        // Blanks around the type are dropped, but one inside it remains and fails the character
        // check, as in "C N=x".
        return !type.empty() && std::all_of(type.begin(), type.end(), IsTypeCharacter);
    }

    bool ReadValue(std::u16string& value)
    {
        SkipBlanks();
        if (!AtEnd() && text_[at_] == u'"')
        {
            ++at_;
            if (!ReadQuoted(value))
            {
                return false;
            }
            SkipBlanks();
            // After a closing quote only blanks may come before the separator, so "a"b is refused.
            return AtEnd() || text_[at_] == separator_;
        }
        while (!AtEnd() && text_[at_] != separator_)
        {
            char16_t c = text_[at_++];
            if (c == u'\\')
            {
                if (AtEnd())
                {
                    return false;
                }
                c = text_[at_++];
            }
            value += c;
        }
        // For example, "  John   Smith " becomes "John Smith".
        value = NormalizeBlanks(value);
        return true;
    }

    bool ReadQuoted(std::u16string& value)
    {
        while (!AtEnd())
        {
            char16_t c = text_[at_++];
            if (c == u'"')
            {
                // A doubled quote stands for one quote and stays in the value; a single one ends
                // the value.
                if (AtEnd() || text_[at_] != u'"')
                {
                    return true;
                }
                ++at_;
            }
            else if (c == u'\\')
            {
                if (AtEnd())
                {
                    return false;
                }
                c = text_[at_++];
            }
            value += c;
        }
        return false;
    }

    std::u16string_view text_;
    std::size_t at_ = 0;
    char16_t separator_ = u',';
};

} // namespace

std::u16string NormalizeBlanks(std::u16string_view text)
{
    std::u16string normalized;
    for (const char16_t c : text)
    {
        if (!IsBlank(c))
        {
            normalized += c;
        }
        else if (!normalized.empty() && normalized.back() != u' ')
        {
            normalized += u' ';
        }
    }
    // Leading blanks never get in, because normalized is still empty then, and a trailing run
    // leaves one space, which is removed here; for example "\t a \t b " gives "a b".
    if (!normalized.empty() && normalized.back() == u' ')
    {
        normalized.pop_back();
    }
    return normalized;
}

std::optional<std::vector<NameAttribute>> ParseDistinguishedName(std::u16string_view text)
{
    return CNameReader(text).Read();
}

} // namespace QVDeployerCore
