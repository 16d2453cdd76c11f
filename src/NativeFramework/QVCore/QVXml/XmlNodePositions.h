#pragma once

// Start lines of the nodes of a document, for the reader's positions. Internal to QVXml.

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace QVXml::LibXml
{

struct SStops;

// libxml2 numbers a node by where its parser stood when it made the node: an end tag gets its
// start tag's line, a text its last line, a CDATA section the line of the node before it. This
// light scan of the bytes handed to the parser marks where each node starts instead. The reader
// reports nodes in document order, so each node it reaches takes the next mark of its kind; marks
// it passes over belong to nodes the reader does not report (white space outside the root).
//
// UTF-8, single-byte encodings and UTF-16 are scanned; any other encoding leaves every line
// unknown (0), and the caller falls back on libxml2's numbers.
class CNodePositions
{
public:
    enum class EKind : std::uint8_t
    {
        Declaration,
        StartTag,
        EndTag,
        Text,
        CData,
        Comment,
        ProcessingInstruction,
        DocumentType,
    };

    // The next bytes of the document, in order.
    void Feed(std::span<const char> bytes);

    // The start line of the next node of that kind, dropping the marks before it; 0 when unknown.
    std::uint32_t Take(EKind kind);

    // The line of the named attribute (qualified name, UTF-8) of the start tag taken last; 0 when
    // unknown or the same as the tag's.
    std::uint32_t AttributeLine(std::string_view name) const;

private:
    struct SMark
    {
        EKind kind;
        std::uint32_t line;
        // Start tags only: the attributes that stand on a later line than the tag.
        std::vector<std::pair<std::string, std::uint32_t>> attributes;
    };

    enum class EState : std::uint8_t
    {
        Content,
        Open,
        Bang,
        CommentOpen,
        Comment,
        CData,
        PiTarget,
        Pi,
        ElementName,
        BetweenAttributes,
        AttributeName,
        AttributeValue,
        ToClose,
    };

    enum class EEncoding : std::uint8_t
    {
        Undecided,
        Bytes,
        Utf16Le,
        Utf16Be,
        Unknown,
    };

    void Decide();
    void Scan(std::span<const unsigned char> bytes);
    void Step(char32_t c);
    // The bytes that end a run the current state may pass over unread, or nullptr.
    const SStops* Skippable() const;
    void Mark(EKind kind, std::uint32_t line);
    void EndAttributeName();

    EEncoding encoding_ = EEncoding::Undecided;
    std::string head_;     // the first bytes, until the encoding is known
    int pendingByte_ = -1; // the first byte of a UTF-16 unit cut between two feeds
    EState state_ = EState::Content;
    std::uint32_t line_ = 1;
    bool afterCr_ = false;
    bool inText_ = false;
    std::uint32_t openLine_ = 0; // the line of the '<' being read
    unsigned run_ = 0;           // closing '-' or ']' seen in a row; '?' seen last in a PI
    char32_t quote_ = 0;
    std::string name_; // a PI target or an attribute name, UTF-8
    std::uint32_t nameLine_ = 0;
    bool collectName_ = false; // the attribute name being read is kept
    std::deque<SMark> marks_;
    SMark taken_{EKind::Text, 0, {}};
};

} // namespace QVXml::LibXml
