#pragma once

#include "QVCore/IO/CStream.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct _xmlNode;

namespace QVXml
{

// A node of a CXmlDocument; a view that lives as long as its document. A default-made node is
// the null node (what a selection that matched nothing returns).
class CXmlNode
{
public:
    CXmlNode() = default;

    explicit operator bool() const { return node_ != nullptr; }
    // Local name of an element or attribute; empty for other nodes.
    std::u16string GetName() const;
    // The attribute of that name in no namespace, or nullopt.
    std::optional<std::u16string> GetAttribute(const char16_t* name) const;
    // The text content of the node and its descendants.
    std::u16string GetText() const;
    std::vector<CXmlNode> GetChildElements() const;
    // Whether the node has any child at all (elements, text, comments).
    bool HasChildNodes() const;

    // XPath 1.0, evaluated with this node as context. A malformed expression raises CXmlException.
    CXmlNode SelectSingleNode(const char16_t* xpath) const;
    std::vector<CXmlNode> SelectNodes(const char16_t* xpath) const;

private:
    friend class CXmlDocument;
    explicit CXmlNode(_xmlNode* node) : node_(node) {}

    _xmlNode* node_ = nullptr;
};

// An XML document held in memory, for selection by XPath. Movable, not copyable.
class CXmlDocument
{
public:
    CXmlDocument(CXmlDocument&& other) noexcept;
    CXmlDocument& operator=(CXmlDocument&& other) noexcept;
    ~CXmlDocument();

    // The root element, or the null node for an empty document.
    CXmlNode GetDocumentElement() const;
    CXmlNode SelectSingleNode(const char16_t* xpath) const;
    std::vector<CXmlNode> SelectNodes(const char16_t* xpath) const;

private:
    friend CXmlDocument CreateDom();
    friend CXmlDocument CreateDomFromStream(QVCore::IO::CStream& stream);
    friend class CXmlNode;

    class impl;
    explicit CXmlDocument(std::unique_ptr<impl> state);
    static std::vector<CXmlNode> Select(_xmlNode* context, const char16_t* xpath, bool firstOnly);

    std::unique_ptr<impl> impl_;
};

// An empty document. Failure raises CComException "Failed to create a DOM document".
CXmlDocument CreateDom();

// The document in these bytes; no bytes raise CArgumentNullException ("xml").
CXmlDocument CreateDom(std::span<const std::uint8_t> xml);

// The document read from the stream, with the reader's rules (no document type definition, no
// outside access, the parser's size and depth limits). A malformed document raises CXmlException
// carrying the parse error's code and reason.
CXmlDocument CreateDomFromStream(QVCore::IO::CStream& stream);

} // namespace QVXml
