/*
 * Scans the raw document bytes with a small state machine that notes the line of each '<' and of
 * the first character of each text run, queuing one mark per node start. Feed keeps the first four
 * bytes until Decide can pick an encoding. Scan then splits the bytes into characters for Step,
 * and for byte encodings uses Skippable and FindStop to jump over runs the current state ignores.
 * Take consumes marks in document order, and AttributeLine answers from the mark that Take
 * returned last.
 */
#include "QVXml/XmlNodePositions.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace QVXml::LibXml
{

// The bytes that end a run of bytes that change nothing in one state; line breaks end every run.
struct SStops
{
    // Indexed by byte value: true where a run must end.
    bool at[256];
    // For "<" this is '<', which lets FindStop test eight bytes at a time; for the name stops it
    // is 0.
    unsigned char only; // the one stop besides the line breaks, 0 when there are more
};

namespace
{
constexpr SStops MakeStops(std::string_view stops)
{
    // Value-initialised, so every byte not listed is false.
    SStops table{};
    table.at[static_cast<unsigned char>('\n')] = true;
    table.at[static_cast<unsigned char>('\r')] = true;
    for (const char c : stops)
    {
        table.at[static_cast<unsigned char>(c)] = true;
    }
    // Example: MakeStops("->") leaves only at 0, so comments are searched one byte at a time.
    table.only = stops.size() == 1 ? static_cast<unsigned char>(stops[0]) : 0;
    return table;
}

// Each table holds the bytes its state's Step case reacts to; any other byte changes neither the
// state nor the line.
constexpr SStops kTextStops = MakeStops("<");
constexpr SStops kDoubleQuotedStops = MakeStops("\"");
constexpr SStops kSingleQuotedStops = MakeStops("'");
constexpr SStops kNameStops = MakeStops(" \t>/=");
constexpr SStops kCommentStops = MakeStops("->");
constexpr SStops kCDataStops = MakeStops("]>");
constexpr SStops kPiStops = MakeStops("?>");
constexpr SStops kTagEndStops = MakeStops(">");

// The first byte from p that the table stops at, or end. Text and attribute values, the bulk of
// a document, stop at one byte besides the line breaks: those are looked for eight bytes at a time.
const unsigned char* FindStop(const unsigned char* p, const unsigned char* end, const SStops& stops)
{
    if (stops.only != 0)
    {
        // XOR with the stop repeated in every byte turns each matching byte into zero. hasZeroByte
        // then tells whether the word holds a zero byte, without telling which one.
        constexpr std::uint64_t kOnes = 0x0101010101010101u;
        constexpr std::uint64_t kHighs = 0x8080808080808080u;
        const auto hasZeroByte = [](std::uint64_t x)
        {
            return ((x - kOnes) & ~x & kHighs) != 0;
        };
        while (end - p >= 8)
        {
            std::uint64_t word;
            // memcpy reads the eight bytes whatever the alignment of p.
            std::memcpy(&word, p, sizeof word);
            if (hasZeroByte(word ^ (kOnes * stops.only)) || hasZeroByte(word ^ (kOnes * '\n')) ||
                hasZeroByte(word ^ (kOnes * '\r')))
            {
                // The word holds a stop; the byte loop below finds its exact position.
                break;
            }
            p += 8;
        }
    }
    // This loop also covers the last bytes when fewer than eight remain, and every table with more
    // than one stop.
    while (p != end && !stops.at[*p])
    {
        ++p;
    }
    return p;
}

bool IsSpace(char32_t c)
{
    // XML white space, which ends an element name, an attribute name or a PI target.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Names are compared with libxml2's UTF-8 ones; a unit of a UTF-16 name is written as UTF-8 (a
// surrogate half then matches nothing, and the attribute's line stays unknown).
void AppendUnit(std::string& target, char32_t c, bool wide)
{
    // Byte encodings copy the byte unchanged, while a UTF-16 unit takes one to three UTF-8 bytes.
    // Example: 0xE9 gives 0xC3 0xA9.
    if (!wide || c < 0x80)
    {
        target += static_cast<char>(c);
    }
    else if (c < 0x800)
    {
        target += static_cast<char>(0xC0 | (c >> 6));
        target += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        target += static_cast<char>(0xE0 | (c >> 12));
        target += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        target += static_cast<char>(0x80 | (c & 0x3F));
    }
}
} // namespace

void CNodePositions::Feed(std::span<const char> bytes)
{
    // Once the encoding is Unknown, every later feed is ignored, no mark is ever queued, and Take
    // returns 0.
    if (encoding_ == EEncoding::Unknown || bytes.empty())
    {
        return;
    }
    if (encoding_ == EEncoding::Undecided)
    {
        // Short pieces are gathered until four bytes have come; a document shorter than that is
        // never scanned.
        head_.append(bytes.data(), bytes.size());
        if (head_.size() < 4)
        {
            return;
        }
        Decide();
        // Decide may have erased a mark from head_. The rest is scanned from a local, and head_ is
        // left empty for good.
        const std::string head = std::move(head_);
        head_.clear();
        Scan({reinterpret_cast<const unsigned char*>(head.data()), head.size()});
        return;
    }
    Scan({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

void CNodePositions::Decide()
{
    const auto at = [this](std::size_t i)
    {
        return static_cast<unsigned char>(head_[i]);
    };
    // Only the first four bytes decide, even when a feed brought more.
    const std::string_view head(head_.data(), 4);
    // These heads are encodings the scan cannot split into characters.
    if (head == std::string_view("\0\0\xFE\xFF", 4) || head == std::string_view("\xFF\xFE\0\0", 4) ||
        head == std::string_view("\0\0\0<", 4) || head == std::string_view("<\0\0\0", 4) ||
        head == "\x4C\x6F\xA7\x94")
    {
        encoding_ = EEncoding::Unknown; // UTF-32, EBCDIC
        return;
    }
    // A two-byte mark selects UTF-16 and is erased, so Step never sees it.
    if (at(0) == 0xFF && at(1) == 0xFE)
    {
        encoding_ = EEncoding::Utf16Le;
        head_.erase(0, 2);
    }
    else if (at(0) == 0xFE && at(1) == 0xFF)
    {
        encoding_ = EEncoding::Utf16Be;
        head_.erase(0, 2);
    }
    else if (head == std::string_view("<\0?\0", 4))
    {
        // Without a mark, "<?" written in 16-bit units gives the byte order by where its zero
        // bytes fall. Nothing is erased, because the '<' is part of the document.
        encoding_ = EEncoding::Utf16Le;
    }
    else if (head == std::string_view("\0<\0?", 4))
    {
        encoding_ = EEncoding::Utf16Be;
    }
    else
    {
        // Anything else is read one byte per character. The markup bytes the scan reacts to are
        // ASCII, and no multibyte UTF-8 character contains them.
        encoding_ = EEncoding::Bytes;
        if (head.starts_with("\xEF\xBB\xBF"))
        {
            // A three-byte mark at the front is dropped.
            head_.erase(0, 3);
        }
    }
}

void CNodePositions::Scan(std::span<const unsigned char> bytes)
{
    if (encoding_ == EEncoding::Bytes)
    {
        const unsigned char* p = bytes.data();
        const unsigned char* const end = p + bytes.size();
        while (p != end)
        {
            // Most bytes of a document change nothing but the column: run over them without
            // going through the state machine.
            if (const SStops* stops = Skippable())
            {
                // q is the first stop at or after p, or end.
                const unsigned char* q = FindStop(p, end, *stops);
                if (q != p)
                {
                    // The skipped bytes hold no CR and none of the closing bytes, so the CR flag
                    // and the closing run both start again.
                    afterCr_ = false;
                    run_ = 0;
                    p = q;
                    continue;
                }
            }
            // A stop byte, or any byte in a state with nothing to skip, goes through the state
            // machine.
            Step(*p++);
        }
        return;
    }
    // UTF-16 has no fast path: every unit goes through Step.
    const bool little = encoding_ == EEncoding::Utf16Le;
    for (const unsigned char b : bytes)
    {
        if (pendingByte_ < 0)
        {
            // A byte with no partner yet waits for the next one, even across feeds.
            pendingByte_ = b;
            continue;
        }
        const auto first = static_cast<char32_t>(pendingByte_);
        pendingByte_ = -1;
        // Example, little-endian: 0x3C then 0x00 give the unit 0x3C, '<'.
        Step(little ? (first | (char32_t{b} << 8)) : ((first << 8) | b));
    }
}

const SStops* CNodePositions::Skippable() const
{
    switch (state_)
    {
    case EState::Content:
        // Skipping applies only inside a text run: right after a '>' the next character must still
        // reach Step to open its Text mark.
        return inText_ ? &kTextStops : nullptr;
    case EState::AttributeValue:
        // The closing quote is the one stop besides the line breaks, so values take the eight-byte
        // search.
        return quote_ == '"' ? &kDoubleQuotedStops : &kSingleQuotedStops;
    case EState::ElementName:
        return &kNameStops;
    case EState::AttributeName:
        // A name that is kept needs every character, so it is never skipped.
        return collectName_ ? nullptr : &kNameStops;
    case EState::Comment:
        return &kCommentStops;
    case EState::CData:
        return &kCDataStops;
    case EState::Pi:
        return &kPiStops;
    case EState::ToClose:
        return &kTagEndStops;
    default:
        // Open, Bang, CommentOpen, PiTarget and BetweenAttributes decide on each character.
        return nullptr;
    }
}

void CNodePositions::Mark(EKind kind, std::uint32_t line)
{
    marks_.push_back({kind, line, {}});
}

void CNodePositions::EndAttributeName()
{
    // The name is attached only when the newest mark is a start tag. If marks_ is empty or ends
    // with another kind, the name is dropped.
    if (collectName_ && !marks_.empty() && marks_.back().kind == EKind::StartTag)
    {
        marks_.back().attributes.emplace_back(std::move(name_), nameLine_);
    }
    // The moved-from name_ is cleared, ready for the next name.
    name_.clear();
}

void CNodePositions::Step(char32_t c)
{
    // A character stands on the line counted before its own line break: CR, LF and CR LF each end
    // one line.
    const std::uint32_t line = line_;
    if (c == '\n')
    {
        line_ += afterCr_ ? 0 : 1;
    }
    else if (c == '\r')
    {
        ++line_;
    }
    afterCr_ = c == '\r';

    // Names in UTF-16 are converted to UTF-8 so they compare with libxml2's names; byte encodings
    // keep their bytes.
    const bool wide = encoding_ != EEncoding::Bytes;
    switch (state_)
    {
    case EState::Content:
        if (c == '<')
        {
            // The node's line is the line of its '<'. It is noted here because only the next
            // character tells which kind of node this is.
            openLine_ = line;
            inText_ = false;
            state_ = EState::Open;
        }
        else if (!inText_)
        {
            // The first character after markup starts a text node, white space included.
            inText_ = true;
            Mark(EKind::Text, line);
        }
        break;
    case EState::Open:
        if (c == '/')
        {
            // The end tag is marked at once; the rest of it, up to '>', is passed over in ToClose.
            Mark(EKind::EndTag, openLine_);
            state_ = EState::ToClose;
        }
        else if (c == '!')
        {
            state_ = EState::Bang;
        }
        else if (c == '?')
        {
            name_.clear();
            state_ = EState::PiTarget;
        }
        else
        {
            // Any other character is the first of the element name.
            Mark(EKind::StartTag, openLine_);
            state_ = EState::ElementName;
        }
        break;
    case EState::Bang:
        if (c == '-')
        {
            Mark(EKind::Comment, openLine_);
            state_ = EState::CommentOpen;
        }
        else if (c == '[')
        {
            Mark(EKind::CData, openLine_);
            run_ = 0;
            state_ = EState::CData;
        }
        else
        {
            Mark(EKind::DocumentType, openLine_);
            state_ = EState::ToClose;
        }
        break;
    case EState::CommentOpen: // the second '-' of "<!--" closes nothing
        // The run starts only after "<!--", so the opener's dashes never count toward closing the
        // comment.
        run_ = 0;
        state_ = EState::Comment;
        break;
    case EState::Comment:
    case EState::CData:
    {
        const char32_t closing = state_ == EState::Comment ? U'-' : U']';
        if (c == closing)
        {
            // Example: "-->" reaches '>' with run_ at 2, while in "- ->" the space resets the run.
            // CDATA closes the same way on "]]>".
            ++run_;
            break;
        }
        if (c == '>' && run_ >= 2)
        {
            state_ = EState::Content;
        }
        // Any other character breaks the run.
        run_ = 0;
        break;
    }
    case EState::PiTarget:
        if (IsSpace(c) || c == '?')
        {
            // name_ keeps at most four units, so "xml-stylesheet" keeps "xml-" and becomes a
            // processing instruction, while only "xml" is the declaration.
            Mark(name_ == "xml" ? EKind::Declaration : EKind::ProcessingInstruction, openLine_);
            // A '?' right after the target counts toward "?>", so "<?x?>" closes at its '>'.
            run_ = c == '?' ? 1 : 0;
            state_ = EState::Pi;
        }
        else if (name_.size() < 4)
        {
            AppendUnit(name_, c, wide);
        }
        break;
    case EState::Pi:
        if (c == '>' && run_ == 1)
        {
            state_ = EState::Content;
        }
        // Only a '?' immediately before '>' closes the instruction.
        run_ = c == '?' ? 1 : 0;
        break;
    case EState::ElementName:
        if (c == '>')
        {
            state_ = EState::Content;
        }
        else if (IsSpace(c) || c == '/')
        {
            // The '/' of "<a/>" leads to BetweenAttributes, whose '>' ends the tag.
            state_ = EState::BetweenAttributes;
        }
        break;
    case EState::BetweenAttributes:
        if (c == '>')
        {
            state_ = EState::Content;
        }
        else if (c == '"' || c == '\'')
        {
            // Only the matching quote ends the value, so a '>' or the other quote inside it is
            // passed over.
            quote_ = c;
            state_ = EState::AttributeValue;
        }
        else if (!IsSpace(c) && c != '/' && c != '=')
        {
            // Only an attribute on a later line than its tag needs a line of its own.
            name_.clear();
            nameLine_ = line;
            collectName_ = line != openLine_;
            if (collectName_)
            {
                AppendUnit(name_, c, wide);
            }
            state_ = EState::AttributeName;
        }
        break;
    case EState::AttributeName:
        if (IsSpace(c) || c == '=' || c == '>' || c == '/')
        {
            EndAttributeName();
            // A '>' right after a name, as in "<a b>", closes the tag at once.
            state_ = c == '>' ? EState::Content : EState::BetweenAttributes;
        }
        else if (collectName_)
        {
            AppendUnit(name_, c, wide);
        }
        break;
    case EState::AttributeValue:
        if (c == quote_)
        {
            state_ = EState::BetweenAttributes;
        }
        break;
    case EState::ToClose:
        if (c == '>')
        {
            state_ = EState::Content;
        }
        break;
    }
}

std::uint32_t CNodePositions::Take(EKind kind)
{
    // Marks before the first one of the asked kind are dropped; they belong to nodes the reader
    // did not report.
    while (!marks_.empty())
    {
        if (marks_.front().kind == kind)
        {
            // The whole mark is kept, so AttributeLine can search its attribute list.
            taken_ = std::move(marks_.front());
            marks_.pop_front();
            return taken_.line;
        }
        marks_.pop_front();
    }
    // With no mark of that kind, every mark is gone, and the empty taken_ makes AttributeLine
    // return 0 as well.
    taken_ = {kind, 0, {}};
    return 0;
}

std::uint32_t CNodePositions::AttributeLine(std::string_view name) const
{
    // A linear search in which the first attribute of that name wins, compared byte for byte as
    // UTF-8.
    const auto found = std::find_if(taken_.attributes.begin(), taken_.attributes.end(),
                                    [name](const auto& attribute) { return attribute.first == name; });
    return found == taken_.attributes.end() ? 0 : found->second;
}

} // namespace QVXml::LibXml
