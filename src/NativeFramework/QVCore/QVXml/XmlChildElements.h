#pragma once

#include "QVXml/CXmlReader.h"

namespace QVXml
{

// Runs `child` for each start element directly inside the element the reader stands on, in
// document order, and leaves the reader on that element's end (its end tag, or the element itself
// when it is empty). `child` may read into the child's subtree; whatever it leaves unread is passed
// over. (A document cut off inside the element fails in the reader itself.)
template <class TChild>
void ForEachChildElement(CXmlReader& reader, TChild child)
{
    reader.MoveToElement();
    if (reader.IsEmptyElement())
    {
        return;
    }
    // End tags are reported one level deeper than their start tags.
    const std::uint32_t endDepth = reader.GetDepth() + 1;
    reader.Read();
    for (;;)
    {
        const std::uint32_t type = reader.GetNodeType();
        if (type == XmlNodeType_None || (type == XmlNodeType_EndElement && reader.GetDepth() == endDepth))
        {
            return;
        }
        if (type == XmlNodeType_Element && reader.GetDepth() == endDepth)
        {
            child();
            reader.Skip();
        }
        else
        {
            reader.Read();
        }
    }
}

} // namespace QVXml
