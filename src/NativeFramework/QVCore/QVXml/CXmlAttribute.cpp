/*
 * Lets a range-for walk the attributes of the reader's current element by moving the reader
 * itself. The range checks the reader's position, begin moves the reader to the first attribute,
 * and each increment moves it on, so the iterator and the reader share one cursor. Each attribute
 * keeps its name and value pointers only until the iterator advances.
 */
#include "QVXml/CXmlAttribute.h"

#include "QVXml/CXmlException.h"
#include "QVXml/XmlArguments.h"
#include "QVXml/XmlErrors.h"

#include <string_view>

namespace QVXml
{

namespace
{
// Raises CXmlException when the reader is on neither an element nor an attribute; function names
// the caller in the raise site.
void CheckPosition(const CXmlReader& reader, const char16_t* function)
{
    const std::uint32_t type = reader.GetNodeType();
    if (type != XmlNodeType_Element && type != XmlNodeType_Attribute)
    {
        throw CXmlException(E_FAIL_HR, u"Reader must be positioned on an element or attribute",
                            QV_SITE(function));
    }
}
} // namespace

const char16_t* CXmlAttribute::GetName()
{
    if (name_ == nullptr)
    {
        name_ = reader_->GetLocalName();
    }
    return name_;
}

const char16_t* CXmlAttribute::GetValue()
{
    if (value_ == nullptr)
    {
        value_ = reader_->GetValue();
    }
    return value_;
}

void CXmlAttribute::GetValue(std::u16string& value)
{
    value = GetValue();
}

bool CXmlAttribute::IsNamed(const char16_t* name)
{
    ThrowIfNullOrEmpty(name, u"name", u"QVXml::CXmlAttribute::IsNamed");
    return std::u16string_view(GetName()) == name;
}

CXmlAttributeIterator& CXmlAttributeIterator::operator++()
{
    if (position_ != -1)
    {
        attribute_.Forget();
        // Forgetting first drops pointers tied to the old position. When no attribute follows, the
        // position becomes -1 and the iterator then equals end(): position 3 with nothing after it
        // gives -1.
        position_ = attribute_.reader_->MoveToNextAttribute() ? position_ + 1 : -1;
    }
    return *this;
}

CXmlAttributeRange::CXmlAttributeRange(CXmlReader& reader) : reader_(&reader)
{
    CheckPosition(reader, u"QVXml::CXmlAttributeRange::CXmlAttributeRange");
}

CXmlAttributeIterator CXmlAttributeRange::begin()
{
    CheckPosition(*reader_, u"QVXml::CXmlAttributeRange::begin");
    return CXmlAttributeIterator(*reader_, reader_->MoveToFirstAttribute() ? 1 : -1);
}

} // namespace QVXml
