/*
 * Holds a package's content types as two case-insensitive maps, filled from a
 * "[Content_Types].xml" document or by hand, and writes the document a new package starts with. A
 * lookup tries the part's Override before the Default for its extension.
 */
#include "Opc/CContentTypes.h"

#include "Opc/OpcNames.h"
#include "Opc/OpcXml.h"
#include "Opc/PartNames.h"

#include "QVCore/IO/CMemoryStream.h"

namespace Opc
{

namespace
{

struct CDefaultType
{
    const char16_t* extension;
    const char16_t* contentType;
};

// The content types every new package registers; nothing else gets one.
constexpr CDefaultType kNewPackageDefaults[] = {
    {u"obf", Names::OpaqueContentType},
    {u"xml", u"text/xml"},
    {u"psmdcp", u"application/vnd.openxmlformats-package.core-properties+xml"},
    {u"rels", u"application/vnd.openxmlformats-package.relationships+xml"},
    {u"psdsor", u"application/vnd.openxmlformats-package.digital-signature-origin"},
    {u"psdsxs", u"application/vnd.openxmlformats-package.digital-signature-xmlsignature+xml"},
    {u"bin", u"application/qv.signature+bin"},
};

} // namespace

void CContentTypes::AddDefault(std::u16string extension, std::u16string contentType)
{
    // A repeated extension replaces the earlier content type; since the map ignores case, "XML"
    // replaces "xml" while the first spelling stays as the key.
    defaults_.insert_or_assign(std::move(extension), std::move(contentType));
}

void CContentTypes::AddOverride(std::u16string partName, std::u16string contentType)
{
    overrides_.insert_or_assign(std::move(partName), std::move(contentType));
}

std::u16string CContentTypes::GetContentType(std::u16string_view partName) const
{
    // Overrides are keyed by the absolute name; callers may pass either form.
    std::u16string absolute = u"/" + std::u16string(StripLeadingSlash(partName));
    // The slash is stripped and then put back, so the key always starts with exactly one "/"
    // whichever form was passed.
    if (auto found = overrides_.find(absolute); found != overrides_.end())
    {
        return found->second;
    }
    // Reached only without an override, so an override always wins over its extension's Default.
    if (auto found = defaults_.find(GetExtension(partName)); found != defaults_.end())
    {
        return found->second;
    }
    // Neither an override nor a default: an empty string, not an error.
    return {};
}

std::vector<std::uint8_t> CContentTypes::WriteNewPackageDocument()
{
    return Xml::WriteDocument(
        [](QVXml::CXmlWriter& writer)
        {
            writer.WriteStartElement(u"Types", Names::ContentTypesNamespace, nullptr);
            // Written in table order, so the document lists exactly these seven extensions.
            for (const auto& type : kNewPackageDefaults)
            {
                writer.WriteStartElement(u"Default", nullptr, nullptr);
                writer.WriteAttribute(u"Extension", type.extension, nullptr, nullptr);
                writer.WriteAttribute(u"ContentType", type.contentType, nullptr, nullptr);
                writer.WriteEndElement();
            }
            writer.WriteStartElement(u"Override", nullptr, nullptr);
            writer.WriteAttribute(u"PartName", u"/xxx/justAnExampleOverride", nullptr, nullptr);
            writer.WriteAttribute(u"ContentType", u"application/octet-stream", nullptr, nullptr);
            writer.WriteEndElement();
            writer.WriteEndElement();
        });
}

CContentTypes CContentTypes::Parse(const std::vector<std::uint8_t>& document)
{
    Xml::CPartReader part(document, u"Types", u"Could not find root element in content types part",
                          u"Unexpected root element '%s' in content types part",
                          u"Opc::COpc::impl::BuildContentTypeMaps");
    QVXml::CXmlReader& reader = part.Reader();
    CContentTypes types;
    // Read walks every node; each one Xml::IsElement matches as Default or Override is recorded,
    // anything else is passed over.
    while (reader.Read() != 0)
    {
        if (Xml::IsElement(reader, u"Default"))
        {
            // Read into a local first because function arguments are evaluated in an unspecified
            // order; this fixes Extension to be read before ContentType.
            auto extension = reader.GetAttributeAs<std::u16string>(u"Extension");
            types.AddDefault(std::move(extension), reader.GetAttributeAs<std::u16string>(u"ContentType"));
        }
        else if (Xml::IsElement(reader, u"Override"))
        {
            // Same ordering reason as for Default.
            auto partName = reader.GetAttributeAs<std::u16string>(u"PartName");
            types.AddOverride(std::move(partName), reader.GetAttributeAs<std::u16string>(u"ContentType"));
        }
    }
    return types;
}

} // namespace Opc
