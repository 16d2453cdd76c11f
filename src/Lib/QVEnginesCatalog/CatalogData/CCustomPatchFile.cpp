/*
 * Parses a custom patch XML document into a file object holding bulletins, patches and products.
 * Load first reads the stream as plain XML; only when the XML reader raises CXmlException does it
 * rewind, copy the whole stream into memory, pass the copy through crypto::DecodeAndExpand and
 * parse the result. Parsing walks the root "Custom" element's children, dispatching by element
 * name to the Read helpers, which pull attributes through Optional, Required and OptionalAs and
 * walk nested children with ForEachChildElement. A missing required attribute or misplaced node
 * goes through Fail, which throws CInvalidOperationException.
 */
#include "QVEnginesCatalog/CatalogData/CCustomPatchFile.h"

#include "QVEnginesCatalog/CatalogData/FileTestOperator.h"

#include "Crypto/ObfuscatedParts.h"

#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/Diagnostics/CTraceSource.h"
#include "QVCore/IO/CMemoryStream.h"
#include "QVXml/CXmlException.h"
#include "QVXml/CXmlReader.h"
#include "QVXml/XmlChildElements.h"

#include <optional>

namespace patchCatalogData
{

using namespace QVXml;

namespace
{
// Every Fail message names LoadPlainText as its site, whichever helper raised it.
constexpr const char16_t* kFunction = u"patchCatalogData::CCustomPatchFile::LoadPlainText";

[[noreturn]] void Fail(const CXmlReader& reader, const char16_t* message)
{
    // Line and position are taken from the reader when it fails, so they point at the node being
    // read.
    throw QVCore::CInvalidOperationException(
        QVCore::CString::Format(u"Error: '%s' encountered at input line %u, position %u", message,
                                reader.GetLineNumber(), reader.GetLinePosition()),
        QV_SITE(kFunction));
}

bool IsElement(const CXmlReader& reader, std::u16string_view name)
{
    // Checks node type as well as local name, so non-element nodes with a matching name never
    // count.
    return reader.GetNodeType() == XmlNodeType_Element && name == reader.GetLocalName();
}

std::optional<std::u16string> Optional(CXmlReader& reader, const char16_t* name)
{
    // Yields nullopt only when the attribute is absent; a present empty attribute gives an empty
    // string.
    std::u16string value;
    const bool present = reader.TryGetAttributeAs<std::u16string>(name, value);
    // Puts the reader back on the element so the next attribute lookup or child walk starts from
    // it.
    reader.MoveToElement();
    return present ? std::optional<std::u16string>(std::move(value)) : std::nullopt;
}

std::u16string Required(CXmlReader& reader, const char16_t* name, const char16_t* message)
{
    std::optional<std::u16string> value = Optional(reader, name);
    if (!value)
    {
        Fail(reader, message);
    }
    return std::move(*value);
}

template <class T>
T OptionalAs(CXmlReader& reader, const char16_t* name, T fallback)
{
    std::optional<std::u16string> value = Optional(reader, name);
    // The fallback applies only to an absent attribute; a present value is always converted by
    // XmlConvert::To, whatever its text.
    return value ? XmlConvert::To<T>(value->c_str()) : fallback;
}

// Strips spaces, tabs, CR and LF from both ends only: for u"  setup.exe\r\n" first is 2 and the
// last kept index is 10, so substr(2, 9) gives "setup.exe". Empty or all-blank text gives an empty
// string.
std::u16string Trim(const std::u16string& text)
{
    constexpr const char16_t* kBlanks = u" \t\n\r";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::u16string::npos)
    {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

Bulletin ReadBulletin(CXmlReader& reader)
{
    if (!IsElement(reader, u"Bulletin"))
    {
        Fail(reader, u"Reader not positioned on a patch node");
    }
    Bulletin bulletin;
    // ID may be absent and then stays a default-constructed CGuid; Name is required.
    bulletin.ID = OptionalAs<QVCore::CGuid>(reader, u"ID", QVCore::CGuid());
    bulletin.Name = Required(reader, u"Name", u"Invalid bulletin node: Missing name");
    return bulletin;
}

RegistryCheck ReadRegCheck(CXmlReader& reader)
{
    if (!IsElement(reader, u"RegCheck"))
    {
        Fail(reader, u"Reader not positioned on a registry check node");
    }
    RegistryCheck check;
    check.Key = Required(reader, u"Key", u"Invalid registry check node: missing key");
    // Value and DataToCompare may be absent and become empty strings; Key, Type and Operator are
    // required.
    check.Value = Optional(reader, u"Value").value_or(u"");
    check.Type = Required(reader, u"Type", u"Invalid registry check node: missing data type");
    check.DataToCompare = Optional(reader, u"DataToCompare").value_or(u"");
    check.Use64 = OptionalAs<bool>(reader, u"Use64", false);
    // Operator text must be one of ParseCustom's exact-case tokens; any other raises
    // CArgumentException rather than the error Fail raises.
    check.Operator = FileTestOperator::ParseCustom(
        Required(reader, u"Operator", u"Invalid affected product node: missing operator"));
    return check;
}

FileCheck ReadFileCheck(CXmlReader& reader)
{
    // No element-name check here; the caller only passes FileCheck elements. All four attributes
    // are required.
    FileCheck check;
    check.CheckType = Required(reader, u"CheckType", u"Invalid file check node: missing command");
    check.Filename = Required(reader, u"Filename", u"Invalid file check node: missing name");
    check.Version = Required(reader, u"Version", u"Invalid file check node: missing version");
    check.FileLocation = Required(reader, u"FileLocation", u"Invalid file check node: missing location");
    return check;
}

AffectedProduct ReadAffectedProduct(CXmlReader& reader)
{
    AffectedProduct product;
    product.ProductID = XmlConvert::To<QVCore::CGuid>(
        Required(reader, u"ProductID", u"Invalid affected product node: missing product id").c_str());
    product.SPID = Required(reader, u"SPID", u"Invalid affected product node: missing service pack id");
    product.HFProduct = OptionalAs<bool>(reader, u"HFProduct", false);
    product.ApplyToAllSystems = OptionalAs<std::uint32_t>(reader, u"ApplyToAllSystems", 0);
    return product;
}

DeploymentData ReadDeployment(CXmlReader& reader)
{
    DeploymentData deployment;
    // Only BaseFilename is trimmed; DefaultSwitches keeps its text as written.
    deployment.BaseFilename = Trim(Optional(reader, u"BaseFilename").value_or(u""));
    deployment.DefaultSwitches = Optional(reader, u"DefaultSwitches").value_or(u"");
    ForEachChildElement(reader,
                        [&]
                        {
                            if (IsElement(reader, u"Language"))
                            {
                                // A Language without ID still adds an empty string, keeping one
                                // entry per Language element; other children are skipped.
                                deployment.Languages.push_back(Optional(reader, u"ID").value_or(u""));
                            }
                        });
    return deployment;
}

// The elements named `itemName` inside the container element the reader stands on.
template <class TRead>
void ReadItems(CXmlReader& reader, std::u16string_view itemName, TRead read)
{
    ForEachChildElement(reader,
                        [&]
                        {
                            // Elements with other names are passed over without error.
                            if (IsElement(reader, itemName))
                            {
                                read();
                            }
                        });
}

CustomPatch ReadPatch(CXmlReader& reader)
{
    CustomPatch patch;
    patch.SQNumber = Required(reader, u"SQNumber", u"Invalid patch node: Missing qNumber");
    // Name is the patch key, read as a GUID; the catalog uses it to detect duplicate patches.
    patch.Name =
        XmlConvert::To<QVCore::CGuid>(Required(reader, u"Name", u"Invalid patch node: Missing name").c_str());
    patch.PatchType = OptionalAs<std::int32_t>(reader, u"PatchType", 0);
    patch.MSSeverityID = OptionalAs<std::int32_t>(reader, u"MSSeverityID", 0);
    patch.Bulletin = Optional(reader, u"Bulletin").value_or(u"");
    // Containers may come in any order and more than once: items accumulate across repeats, a
    // later Deployment replaces an earlier one, and unknown children are ignored.
    ForEachChildElement(
        reader,
        [&]
        {
            if (IsElement(reader, u"AffectedProducts"))
            {
                ReadItems(reader, u"AffectedProduct",
                          [&] { patch.AffectedProducts.push_back(ReadAffectedProduct(reader)); });
            }
            else if (IsElement(reader, u"RegChecks"))
            {
                // Everything inside is a registry check; anything else is a structural error.
                ForEachChildElement(reader, [&] { patch.RegChecks.push_back(ReadRegCheck(reader)); });
            }
            else if (IsElement(reader, u"FileChecks"))
            {
                ReadItems(reader, u"FileCheck", [&] { patch.FileChecks.push_back(ReadFileCheck(reader)); });
            }
            else if (IsElement(reader, u"Deployment"))
            {
                patch.Deployment = ReadDeployment(reader);
            }
        });
    return patch;
}

Product ReadProduct(CXmlReader& reader)
{
    Product product;
    product.Name = Required(reader, u"Name", u"Invalid product node: missing name");
    product.ProductID = XmlConvert::To<QVCore::CGuid>(
        Required(reader, u"ProductID", u"Invalid product node: missing product id").c_str());
    product.SPID = Required(reader, u"SPID", u"Invalid product node: missing service pack id");
    bool sawRegCheck = false;
    ForEachChildElement(reader,
                        [&]
                        {
                            // Only the first RegCheck child is read and later ones are ignored;
                            // having none is an error raised after the walk.
                            if (!sawRegCheck && IsElement(reader, u"RegCheck"))
                            {
                                product.RegCheck = ReadRegCheck(reader);
                                sawRegCheck = true;
                            }
                        });
    if (!sawRegCheck)
    {
        Fail(reader, u"Invalid product node: missing registry check");
    }
    return product;
}
} // namespace

CCustomPatchFile CCustomPatchFile::Load(QVCore::IO::CStream& stream)
{
    // Other exceptions, including the CInvalidOperationException from Fail, pass straight through
    // without a retry.
    try
    {
        return LoadPlainText(stream);
    }
    catch (const CXmlException& error)
    {
        QV_TRACE(QVCore::Diagnostics::CTraceSource::Engines, QVCore::Diagnostics::TraceEventType::Warning,
                 u"patchCatalogData::CCustomPatchFile::Load",
                 u"Failed to load custom xml file with error '%s'. Attempting legacy load.",
                 error.GetMessage());
    }
    // The first attempt has already consumed part of the stream, so it is rewound before copying;
    // the copy is rewound again so decoding starts at its first byte.
    stream.Seek(0, QVCore::IO::SeekBegin);
    auto copy = std::make_unique<QVCore::IO::CReadWriteMemoryStream>();
    QVCore::IO::CopyTo(stream, *copy);
    copy->Seek(0, QVCore::IO::SeekBegin);
    std::unique_ptr<QVCore::IO::CStream> decoded = crypto::DecodeAndExpand(std::move(copy));
    // A failure in this second parse propagates to the caller; there is no third attempt.
    return LoadPlainText(*decoded);
}

CCustomPatchFile CCustomPatchFile::LoadPlainText(QVCore::IO::CStream& stream)
{
    CXmlReader reader(stream);
    // MoveToContent skips leading non-content nodes, so the check sees the root element.
    if (reader.MoveToContent() != XmlNodeType_Element || !IsElement(reader, u"Custom"))
    {
        Fail(reader, u"Invalid catalog. Parent node is invalid");
    }
    CCustomPatchFile file;
    file.userFriendlyName_ = Optional(reader, u"UserFriendlyName").value_or(u"");
    // Root children other than Bulletin, Patch and Product are ignored; each list keeps document
    // order.
    ForEachChildElement(reader,
                        [&]
                        {
                            if (IsElement(reader, u"Bulletin"))
                            {
                                file.bulletins_.push_back(ReadBulletin(reader));
                            }
                            else if (IsElement(reader, u"Patch"))
                            {
                                file.patches_.push_back(ReadPatch(reader));
                            }
                            else if (IsElement(reader, u"Product"))
                            {
                                file.products_.push_back(ReadProduct(reader));
                            }
                        });
    return file;
}

} // namespace patchCatalogData
