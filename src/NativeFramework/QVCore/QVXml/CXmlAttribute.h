#pragma once

#include "QVXml/CXmlReader.h"

#include <cstdint>
#include <iterator>
#include <string>

namespace QVXml
{

// The attribute the reader stands on. Name and value are fetched on first request and kept
// until the iteration moves on; the pointers are the reader's and live as long as its position.
class CXmlAttribute
{
public:
    explicit CXmlAttribute(CXmlReader& reader) : reader_(&reader) {}

    const char16_t* GetName();
    const char16_t* GetValue();
    // A copy of the value.
    void GetValue(std::u16string& value);
    // Exact, case-sensitive comparison of the local name. A null name raises
    // CArgumentNullException, an empty one CArgumentException ("name").
    bool IsNamed(const char16_t* name);

private:
    friend class CXmlAttributeIterator;
    void Forget()
    {
        name_ = nullptr;
        value_ = nullptr;
    }

    CXmlReader* reader_;
    const char16_t* name_ = nullptr;
    const char16_t* value_ = nullptr;
};

// Walks the attributes of the reader's current element, moving the reader itself. Position -1 is
// the end; otherwise the 1-based ordinal of the attribute. After the walk the reader stands on
// the last attribute. The reader must not be moved or relocated while an iterator is in use.
class CXmlAttributeIterator
{
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = CXmlAttribute;
    using difference_type = std::ptrdiff_t;
    using pointer = CXmlAttribute*;
    using reference = CXmlAttribute&;

    CXmlAttributeIterator(CXmlReader& reader, std::int32_t position) : attribute_(reader), position_(position)
    {
    }

    CXmlAttribute& operator*() { return attribute_; }
    CXmlAttribute* operator->() { return &attribute_; }
    CXmlAttributeIterator& operator++();
    bool operator==(const CXmlAttributeIterator& other) const
    {
        return attribute_.reader_ == other.attribute_.reader_ && position_ == other.position_;
    }
    std::int32_t GetPosition() const { return position_; }

private:
    CXmlAttribute attribute_;
    std::int32_t position_;
};

// The attributes of the element the reader stands on (or of the element of the attribute it
// stands on); anything else raises CXmlException (E_FAIL).
class CXmlAttributeRange
{
public:
    explicit CXmlAttributeRange(CXmlReader& reader);

    CXmlAttributeIterator begin();
    CXmlAttributeIterator end() { return CXmlAttributeIterator(*reader_, -1); }

private:
    CXmlReader* reader_;
};

} // namespace QVXml
