/*
 * Builds UTF-8 XML text in a buffer held by CXmlWriter::impl and hands it to the caller's stream.
 * Each public method checks its arguments and then runs its work through impl::Atomically, which
 * undoes what the work appended when it throws and sends the buffer to the stream once it reaches
 * kDeliverSize. The impl tracks a small state machine so that a start tag stays open for
 * attributes until text, a child or its end closes it. Namespace bindings form a stack scoped by
 * the element stack, and every name and text passes through NameOf or AppendEscaped, which refuse
 * what XML cannot carry.
 */
#include "QVXml/CXmlWriter.h"

#include "QVCore/CString.h"
#include "QVXml/CXmlException.h"
#include "QVXml/LibXml.h"
#include "QVXml/XmlArguments.h"
#include "QVXml/XmlErrors.h"

#include <libxml/tree.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace QVXml
{

namespace
{
// Output is handed to the stream in pieces of about this size.
constexpr std::size_t kDeliverSize = 64 * 1024;

bool IsHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Characters XML 1.0 cannot carry, not even as references.
bool IsForbidden(char16_t c)
{
    // Only tab, line feed and carriage return are allowed below 0x20; surrogates are not judged
    // here but in pairs by AppendEscaped.
    return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF;
}

// Appends text as UTF-8 with the markup characters escaped; attribute values also escape the
// quote and the white space that attribute-value normalisation would otherwise lose.
void AppendEscaped(std::string& out, std::u16string_view text, bool attribute, const char16_t* function)
{
    // ASCII is escaped one character at a time, while non-ASCII is gathered into runs so that each
    // run is converted to UTF-8 in one call.
    std::size_t i = 0;
    while (i < text.size())
    {
        const char16_t c = text[i];
        if (IsForbidden(c))
        {
            throw CXmlException(WC_E_XMLCHARACTER, std::nullopt, QV_SITE(function));
        }
        // For u"é😀" the run takes 0x00E9 as one unit and the pair D83D DE00 as two, so end reaches
        // 3 and all three units are converted together.
        if (c >= 0x80)
        {
            std::size_t end = i;
            while (end < text.size() && text[end] >= 0x80)
            {
                // A low surrogate reached here has no high surrogate before it, and a high
                // surrogate must be followed by a low one inside the text. A forbidden 0xFFFE or
                // 0xFFFF gets the character error, and the other cases get the surrogate error.
                if (IsForbidden(text[end]) || IsLowSurrogate(text[end]) ||
                    (IsHighSurrogate(text[end]) &&
                     (end + 1 == text.size() || !IsLowSurrogate(text[end + 1]))))
                {
                    throw CXmlException(IsForbidden(text[end]) ? WC_E_XMLCHARACTER
                                                               : WR_E_INVALIDSURROGATEPAIR,
                                        std::nullopt, QV_SITE(function));
                }
                // A checked pair is stepped over as a whole, so its low half is never seen alone
                // by the check above.
                end += IsHighSurrogate(text[end]) ? 2U : 1U;
            }
            out += QVCore::CString::ToMultiByte(text.substr(i, end - i));
            i = end;
            continue;
        }
        switch (c)
        {
        case u'&':
            out += "&amp;";
            break;
        case u'<':
            out += "&lt;";
            break;
        case u'>':
            out += "&gt;";
            break;
        // Carriage return is always written as a reference because a parser would fold a literal
        // CR or CRLF into a line feed.
        case u'\r':
            out += "&#xD;";
            break;
        case u'"':
            // Only attribute values are delimited by the double quote, so text keeps it literal.
            out += attribute ? "&quot;" : "\"";
            break;
        case u'\n':
            // Attribute-value normalisation turns literal tab and line feed into spaces, so inside
            // attributes they must be references to read back unchanged.
            out += attribute ? "&#xA;" : "\n";
            break;
        case u'\t':
            out += attribute ? "&#x9;" : "\t";
            break;
        default:
            // The remaining ASCII characters are their own UTF-8 byte.
            out += static_cast<char>(c);
        }
        ++i;
    }
}

// A name or prefix as UTF-8, refused unless it is a valid XML name without a colon.
std::string NameOf(const char16_t* name, const char16_t* function)
{
    const std::u16string_view view(name);
    // Any surrogate, even a valid pair, makes the name empty and so refuses it; names are limited
    // to the Basic Multilingual Plane.
    const bool paired =
        std::none_of(view.begin(), view.end(), [](char16_t c) { return c >= 0xD800 && c <= 0xDFFF; });
    std::string utf8 = paired ? QVCore::CString::ToMultiByte(view) : std::string();
    // The NCName check rejects colons, so a prefix must come as its own argument: u"p:a" as a name
    // is refused.
    if (utf8.empty() || xmlValidateNCName(reinterpret_cast<const xmlChar*>(utf8.c_str()), 0) != 0)
    {
        throw CXmlException(WC_E_NAMECHARACTER, std::nullopt, QV_SITE(function));
    }
    return utf8;
}

bool IsEmpty(const char16_t* text)
{
    return text == nullptr || *text == u'\0';
}
} // namespace

// Holds the output buffer, the open-element stack, the namespace bindings in scope and the
// attribute names on the open tag.
class CXmlWriter::impl
{
public:
    explicit impl(QVCore::IO::CStream& stream) : stream_(&stream) {}

    // A destructor is implicitly noexcept, so a failure escaping Deliver here would terminate the
    // program.
    ~impl()
    {
        try
        {
            Deliver();
        }
        catch (...)
        {
            // Nothing can be reported from here; Flush is the step that reports.
        }
    }

    // Runs one operation so that a failure leaves no partial output behind.
    template <class TOperation>
    void Atomically(TOperation operation)
    {
        // Only sizes and the state are recorded; an operation that fails can only have appended,
        // so cutting back to these sizes removes its effects.
        const std::size_t length = out_.size();
        const std::size_t depth = elements_.size();
        const std::size_t bindings = bindings_.size();
        const std::size_t attributes = attributes_.size();
        const State state = state_;
        try
        {
            operation();
        }
        catch (...)
        {
            // Deliver runs only after a successful operation, so the recorded length always still
            // lies inside out_.
            out_.resize(length);
            elements_.resize(depth);
            bindings_.resize(bindings);
            attributes_.resize(attributes);
            state_ = state;
            throw;
        }
        // Delivery waits until the buffer holds at least kDeliverSize bytes; one large operation
        // can make a piece much larger.
        if (out_.size() >= kDeliverSize)
        {
            Deliver();
        }
    }

    void StartDocument()
    {
        // The declaration must be the very first output, and a second call is refused.
        if (state_ != State::Empty)
        {
            throw CXmlException(WR_E_INVALIDACTION, std::nullopt,
                                QV_SITE(u"QVXml::CXmlWriter::WriteStartDocument"));
        }
        out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
        state_ = State::Prolog;
    }

    void StartElement(const char16_t* name, const char16_t* namespaceUri, const char16_t* prefix,
                      const char16_t* function)
    {
        const std::string local = NameOf(name, function);
        const std::string prefixName = IsEmpty(prefix) ? std::string() : NameOf(prefix, function);
        if (state_ == State::Done)
        {
            throw CXmlException(WR_E_INVALIDACTION, std::nullopt, QV_SITE(function));
        }
        // Without a URI, a prefix must already be bound. With a URI, a prefix cannot be bound to
        // the empty URI, because XML 1.0 cannot undeclare a prefix.
        if (namespaceUri == nullptr ? !prefixName.empty() && !Lookup(prefixName)
                                    : !prefixName.empty() && *namespaceUri == u'\0')
        {
            throw CXmlException(namespaceUri == nullptr ? WR_E_NAMESPACEUNDECLARED
                                                        : WR_E_NSPREFIXWITHEMPTYNSURI,
                                std::nullopt, QV_SITE(function));
        }
        const std::string uri = namespaceUri ? QVCore::CString::ToMultiByte(namespaceUri) : std::string();
        // A child closes its parent's open start tag with '>' before its own '<'.
        CloseStartTag();
        std::string qualified = prefixName.empty() ? local : prefixName + ':' + local;
        out_ += '<';
        out_ += qualified;
        // The binding count is taken before this element's own declarations, so EndElement drops
        // them along with it.
        elements_.push_back({std::move(qualified), bindings_.size()});
        state_ = State::StartTag;
        // Duplicate detection covers one start tag only.
        attributes_.clear();
        // For WriteStartElement(u"a", u"urn:x", u"p") with p unbound, this writes <p:a
        // xmlns:p="urn:x">; if p is already bound to urn:x, nothing is added.
        if (namespaceUri != nullptr)
        {
            DeclareIfNeeded(prefixName, uri, function);
        }
    }

    void Attribute(const char16_t* name, const char16_t* value, const char16_t* namespaceUri,
                   const char16_t* prefix, const char16_t* function)
    {
        const std::string local = NameOf(name, function);
        std::string prefixName = IsEmpty(prefix) ? std::string() : NameOf(prefix, function);
        if (state_ != State::StartTag)
        {
            throw CXmlException(WR_E_INVALIDACTION, std::nullopt, QV_SITE(function));
        }
        // Both xmlns:p="..." and xmlns="..." are declarations; the declared prefix is the local
        // name in the first case and empty for the default namespace.
        const bool declaration = prefixName == "xmlns" || (prefixName.empty() && local == "xmlns");
        if (declaration)
        {
            const std::string declared = prefixName.empty() ? std::string() : local;
            // An empty value is allowed only for the default namespace, where xmlns="" resets it.
            if (!declared.empty() && *value == u'\0')
            {
                throw CXmlException(WR_E_NSPREFIXWITHEMPTYNSURI, std::nullopt, QV_SITE(function));
            }
            AppendAttribute(prefixName.empty() ? local : "xmlns:" + local, value, function);
            // The binding is pushed even when it repeats one in scope; Lookup reads from the end,
            // so the newest entry wins.
            bindings_.emplace_back(declared, QVCore::CString::ToMultiByte(value));
            return;
        }
        if (!IsEmpty(namespaceUri))
        {
            const std::string uri = QVCore::CString::ToMultiByte(namespaceUri);
            if (prefixName.empty())
            {
                // An unprefixed attribute is in no namespace: borrow a prefix bound to this one.
                prefixName = PrefixOf(uri);
                // No usable prefix for the URI is in scope, and the attribute cannot take the
                // default namespace.
                if (prefixName.empty())
                {
                    throw CXmlException(WR_E_NAMESPACEUNDECLARED, std::nullopt, QV_SITE(function));
                }
            }
            else
            {
                // A prefixed attribute in a namespace declares its prefix on this tag when it is
                // not yet bound to that URI.
                DeclareIfNeeded(prefixName, uri, function);
            }
        }
        else if (!prefixName.empty() && !Lookup(prefixName))
        {
            // A bare prefix with no URI must already be in scope.
            throw CXmlException(WR_E_NAMESPACEUNDECLARED, std::nullopt, QV_SITE(function));
        }
        AppendAttribute(prefixName.empty() ? local : prefixName + ':' + local, value, function);
    }

    void Text(const char16_t* value, const char16_t* function)
    {
        if (elements_.empty())
        {
            throw CXmlException(WR_E_INVALIDACTION, std::nullopt, QV_SITE(function));
        }
        // Empty text leaves an open start tag open, so an element given only empty text still ends
        // as <a/>.
        if (*value == u'\0')
        {
            return;
        }
        CloseStartTag();
        AppendEscaped(out_, value, false, function);
    }

    void EndElement(const char16_t* function)
    {
        if (elements_.empty())
        {
            throw CXmlException(WR_E_INVALIDACTION, std::nullopt, QV_SITE(function));
        }
        // Nothing followed the start tag, so the element takes the short form.
        if (state_ == State::StartTag)
        {
            out_ += "/>";
        }
        else
        {
            out_ += "</";
            out_ += elements_.back().name;
            out_ += '>';
        }
        // The element's own namespace declarations leave scope with it.
        bindings_.resize(elements_.back().bindings);
        elements_.pop_back();
        // Once the root closes, StartElement refuses a second root and Text refuses content.
        state_ = elements_.empty() ? State::Done : State::Content;
    }

    bool HasOpenElements() const { return !elements_.empty(); }

    void Deliver()
    {
        if (!out_.empty())
        {
            // When Write throws, out_ is not cleared, so the buffered output remains for a later
            // Deliver.
            stream_->Write(out_.data(), out_.size());
            out_.clear();
        }
    }

private:
    enum class State
    {
        Empty,    // nothing written
        Prolog,   // declaration written, no element yet
        StartTag, // a start tag is open for attributes
        Content,  // inside an element, after its start tag
        Done,     // the root element is closed
    };

    struct CElement
    {
        std::string name;     // qualified name, for the end tag
        std::size_t bindings; // namespace bindings in scope before this element
    };

    void CloseStartTag()
    {
        if (state_ == State::StartTag)
        {
            out_ += '>';
            state_ = State::Content;
        }
    }

    const std::string* Lookup(const std::string& prefix) const
    {
        // Searching from the end finds the innermost binding, so a redeclared prefix resolves to
        // its newest URI.
        for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
        {
            if (it->first == prefix)
            {
                return &it->second;
            }
        }
        return nullptr;
    }

    std::string PrefixOf(const std::string& uri) const
    {
        for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
        {
            // A prefix counts only while it still means this URI. With bindings (p, urn:x) then
            // (p, urn:y), a search for urn:x finds the first entry, but Lookup(p) returns the
            // second, so p is rejected.
            if (!it->first.empty() && it->second == uri && Lookup(it->first) == &it->second)
            {
                return it->first;
            }
        }
        return {};
    }

    void DeclareIfNeeded(const std::string& prefix, const std::string& uri, const char16_t* function)
    {
        const std::string* bound = Lookup(prefix);
        // An unbound prefix with an empty URI needs no declaration, because the default namespace
        // starts empty.
        if (bound != nullptr ? *bound == uri : uri.empty())
        {
            return;
        }
        const std::u16string wideUri = QVCore::CString::ToWideChar(uri);
        AppendAttribute(prefix.empty() ? std::string("xmlns") : "xmlns:" + prefix, wideUri.c_str(), function);
        bindings_.emplace_back(prefix, uri);
    }

    void AppendAttribute(const std::string& qualified, const char16_t* value, const char16_t* function)
    {
        // Duplicates are found by comparing qualified names as written.
        if (std::find(attributes_.begin(), attributes_.end(), qualified) != attributes_.end())
        {
            throw CXmlException(WR_E_DUPLICATEATTRIBUTE, std::nullopt, QV_SITE(function));
        }
        attributes_.push_back(qualified);
        out_ += ' ';
        out_ += qualified;
        out_ += "=\"";
        AppendEscaped(out_, value, true, function);
        out_ += '"';
    }

    // The stream is borrowed; the caller keeps it alive for the writer's lifetime.
    QVCore::IO::CStream* stream_;
    std::string out_;
    State state_ = State::Empty;
    std::vector<CElement> elements_;
    std::vector<std::pair<std::string, std::string>> bindings_; // prefix ("" for default) and URI
    std::vector<std::string> attributes_;                       // qualified names on the open tag
};

CXmlWriter::CXmlWriter(QVCore::IO::CStream& stream) : impl_(std::make_unique<impl>(stream))
{
}
CXmlWriter::CXmlWriter(CXmlWriter&& other) noexcept = default;
CXmlWriter::~CXmlWriter() = default;

void CXmlWriter::WriteStartDocument()
{
    impl_->Atomically([&] { impl_->StartDocument(); });
}

void CXmlWriter::WriteStartElement(const char16_t* elementName, const char16_t* namespaceUri,
                                   const char16_t* prefix)
{
    constexpr const char16_t* function = u"QVXml::CXmlWriter::WriteStartElement";
    // The arguments are checked before Atomically, so a null or empty name fails with nothing
    // buffered or changed.
    ThrowIfNullOrEmpty(elementName, u"elementName", function);
    impl_->Atomically([&] { impl_->StartElement(elementName, namespaceUri, prefix, function); });
}

void CXmlWriter::WriteAttribute(const char16_t* attributeName, const char16_t* value,
                                const char16_t* namespaceUri, const char16_t* prefix)
{
    constexpr const char16_t* function = u"QVXml::CXmlWriter::WriteAttribute";
    ThrowIfNullOrEmpty(attributeName, u"attributeName", function);
    ThrowIfNull(value, u"value", function);
    impl_->Atomically([&] { impl_->Attribute(attributeName, value, namespaceUri, prefix, function); });
}

void CXmlWriter::WriteNamespace(const char16_t* prefix, const char16_t* uri)
{
    constexpr const char16_t* function = u"QVXml::CXmlWriter::WriteNamespace";
    ThrowIfNull(uri, u"uri", function);
    impl_->Atomically(
        [&]
        {
            // The work runs as a declaring Attribute, so it gets the same open-tag, empty-URI and
            // duplicate checks.
            if (IsEmpty(prefix))
            {
                impl_->Attribute(u"xmlns", uri, nullptr, nullptr, function);
            }
            else
            {
                impl_->Attribute(prefix, uri, nullptr, u"xmlns", function);
            }
        });
}

void CXmlWriter::WriteElement(const char16_t* name, const char16_t* value)
{
    constexpr const char16_t* function = u"QVXml::CXmlWriter::WriteElement";
    ThrowIfNullOrEmpty(name, u"name", function);
    ThrowIfNull(value, u"value", function);
    impl_->Atomically(
        [&]
        {
            // All three steps share one Atomically, so a forbidden character in value also removes
            // the start tag written before it.
            impl_->StartElement(name, nullptr, nullptr, function);
            impl_->Text(value, function);
            impl_->EndElement(function);
        });
}

void CXmlWriter::WriteValue(const char16_t* value)
{
    constexpr const char16_t* function = u"QVXml::CXmlWriter::WriteValue";
    ThrowIfNull(value, u"value", function);
    // Text inside an open start tag closes that tag first; outside any element it is refused.
    impl_->Atomically([&] { impl_->Text(value, function); });
}

void CXmlWriter::WriteEndElement()
{
    impl_->Atomically([&] { impl_->EndElement(u"QVXml::CXmlWriter::WriteEndElement"); });
}

void CXmlWriter::WriteEndDocument()
{
    impl_->Atomically(
        [&]
        {
            // All open elements are closed inside one atomic step, and with none open nothing is
            // written.
            while (impl_->HasOpenElements())
            {
                impl_->EndElement(u"QVXml::CXmlWriter::WriteEndDocument");
            }
        });
}

void CXmlWriter::Flush()
{
    // Unlike the destructor, Flush lets a stream failure reach the caller.
    impl_->Deliver();
}

} // namespace QVXml
