/*
 * Turns a catalog subset into the XML bytes of the package's catalog parts, one public function
 * per part. Each function hands a lambda to Opc::Xml::WriteDocument and fills the document through
 * the CXmlWriter it receives, using the PartValues attribute encodings. The context is only read.
 * The patch part looks vendors and urls up in it by position and writes their catalog ids, while
 * its action id is the context index plus one, the same numbering the deploy-actions part gives
 * its "DA" elements. In this file only the vendor part throws CPackageBuilderException.
 */
#include "QVDeployment/PackageBuilder/CatalogParts.h"

#include "Opc/OpcXml.h"
#include "QVDeployment/PackageBuilder/CPackageBuilderException.h"
#include "QVDeployment/PackageBuilder/PartValues.h"

#include "QVCore/CString.h"

namespace QVDeployment
{

using namespace PartValues;
using QVXml::CXmlWriter;

namespace
{

// Shared by both failures of the vendor part; the header documents them as
// CPackageBuilderException 2.
constexpr std::uint32_t kVendorCertificatesFailure = 2;

// Writes the attribute only when the patch holds a non-empty command line of that kind, so a
// missing line and an empty one both leave the attribute out.
void WriteCommandLine(CXmlWriter& writer, const CatalogPatch& patch, CommandLineKind kind)
{
    const std::u16string* text = patch.GetCommandLine(kind);
    if (text != nullptr && !text->empty())
    {
        WriteText(writer, CommandLineAttributeName(kind), *text);
    }
}

// One "code" element per value, in vector order, with the number as element text rather than an
// attribute; an empty vector writes nothing.
void WriteReturnCodes(CXmlWriter& writer, const std::vector<std::int32_t>& codes, const char16_t* type)
{
    for (const std::int32_t code : codes)
    {
        writer.WriteStartElement(u"code");
        writer.WriteAttribute(u"type", type);
        writer.WriteValue(ToDecimal(code).c_str());
        writer.WriteEndElement();
    }
}

// Every attribute of the entry is written before the first child element opens, since an attribute
// written after WriteStartElement(u"returnCodes") would land on that child instead.
void WriteEntry(CXmlWriter& writer, const CCatalogContext& context, const CatalogPatch& patch,
                const char16_t* elementName)
{
    writer.WriteStartElement(elementName);
    WriteGuid(writer, u"uid", QVCore::CGuid(patch.key));
    WriteText(writer, u"baseFileName", patch.baseFileName);
    writer.WriteAttribute(u"downloadMethod", DownloadMethodToText(patch.downloadMethod));
    WriteFlag(writer, u"downloadAvailable", patch.downloadAvailable);
    if (patch.certificateSetVendor.has_value())
    {
        // certificateSetVendor is a position in the context's vendor list; the value written is
        // that vendor's catalog id, which matches the "id" of its "vendor" element in the
        // vendor-certificates part.
        WriteUnsigned(writer, u"certificateSetVendorId",
                      context.GetVendorCriteria().at(*patch.certificateSetVendor).vendorId);
    }
    WriteCommandLine(writer, patch, CommandLineKind::Switches);
    WriteCommandLine(writer, patch, CommandLineKind::DisableBackup);
    // Custom patches bring no deploy actions; the reserved id 0 says so.
    WriteNumber(writer, u"actionId",
                patch.action.has_value() ? static_cast<std::int64_t>(*patch.action) + 1 : std::int64_t{0});
    WriteCommandLine(writer, patch, CommandLineKind::QuietMode);
    WriteCommandLine(writer, patch, CommandLineKind::UninstallFile);
    WriteCommandLine(writer, patch, CommandLineKind::UninstallSwitches);

    // Success codes are typed "success" and every code in otherReturnCodes is typed "reboot", both
    // inside one "returnCodes" element that is written even when both vectors are empty.
    writer.WriteStartElement(u"returnCodes");
    WriteReturnCodes(writer, patch.successCodes, u"success");
    WriteReturnCodes(writer, patch.otherReturnCodes, u"reboot");
    writer.WriteEndElement();
    for (const CatalogPatchFile& file : patch.files)
    {
        writer.WriteStartElement(u"file");
        WriteUnsigned(writer, u"size", file.size);
        // A file without a url gets no urlId; with one, the url's position is resolved to its
        // catalog id, the "id" of the matching element in the urls part.
        if (file.url.has_value())
        {
            WriteNumber(writer, u"urlId", context.GetUrls().at(*file.url).id);
        }
        for (const std::uint32_t language : file.languages)
        {
            writer.WriteStartElement(u"language");
            WriteNumber(writer, u"id", language);
            writer.WriteEndElement();
        }
        writer.WriteEndElement();
    }
    writer.WriteEndElement();
}

// Writes the list element even when no patch has the requested kind, giving an empty list; patches
// of other kinds are skipped, so a patch appears only in the list of its own kind.
void WriteEntries(CXmlWriter& writer, const CCatalogContext& context,
                  const std::vector<CatalogPatch>& patches, PatchKind kind, const char16_t* listName,
                  const char16_t* entryName)
{
    writer.WriteStartElement(listName);
    for (const CatalogPatch& patch : patches)
    {
        if (patch.kind == kind)
        {
            WriteEntry(writer, context, patch, entryName);
        }
    }
    writer.WriteEndElement();
}

// The field attribute records which certificate field the name is matched against, "Subject" or
// "Issuer" as the callers pass it.
void WriteCertificates(CXmlWriter& writer, const std::vector<std::u16string>& names, const char16_t* field)
{
    for (const auto& name : names)
    {
        writer.WriteStartElement(u"certificate");
        writer.WriteAttribute(u"field", field);
        WriteText(writer, u"value", name);
        writer.WriteEndElement();
    }
}

} // namespace

std::vector<std::uint8_t> WritePatchDeploymentsPart(const CCatalogContext& context,
                                                    const std::vector<CatalogPatch>& patches)
{
    return Opc::Xml::WriteDocument(
        [&](CXmlWriter& writer)
        {
            // Patches come first, then service packs; the patch vector is scanned once per kind,
            // so within each list the input order is kept.
            writer.WriteStartElement(u"deployments");
            WriteEntries(writer, context, patches, PatchKind::Patch, u"patches", u"patch");
            WriteEntries(writer, context, patches, PatchKind::ServicePack, u"servicePacks", u"sp");
        });
}

std::vector<std::uint8_t> WriteVendorCertificatesPart(const CCatalogContext& context)
{
    constexpr const char16_t* kFunction = u"QVDeployment::WriteVendorCertificatesPart";
    return Opc::Xml::WriteDocument(
        [&](CXmlWriter& writer)
        {
            writer.WriteStartElement(u"vendorCertificates");
            for (const CertValidationCriteria& vendor : context.GetVendorCriteria())
            {
                writer.WriteStartElement(u"vendor");
                WriteUnsigned(writer, u"id", vendor.vendorId);
                writer.WriteStartElement(u"allowedCertificates");
                switch (vendor.rule)
                {
                case CertValidationRule::AllOsTrusted:
                    writer.WriteAttribute(u"validationRule", u"AllOsTrusted");
                    break;
                case CertValidationRule::SpecificList:
                    // A specific list must name at least one subject or issuer; with both empty
                    // the part is refused and the exception leaves WriteDocument instead of a
                    // document.
                    if (vendor.subjects.empty() && vendor.issuers.empty())
                    {
                        throw CPackageBuilderException(
                            kVendorCertificatesFailure,
                            u"Specific list specified but no signers or issuers -- failed "
                            u"to build the vendorCertificates.xml package part.",
                            QV_SITE(kFunction));
                    }
                    writer.WriteAttribute(u"validationRule", u"SpecificList");
                    WriteCertificates(writer, vendor.subjects, u"Subject");
                    WriteCertificates(writer, vendor.issuers, u"Issuer");
                    break;
                // A rule value outside the two handled cases is reported as its integer value in
                // the message.
                default:
                    throw CPackageBuilderException(
                        kVendorCertificatesFailure,
                        QVCore::CString::Format(
                            u"Unrecognized vendor cert validation rule '%d' encountered while "
                            u"building the vendorCertificates.xml package part.",
                            static_cast<std::int32_t>(vendor.rule)),
                        QV_SITE(kFunction));
                }
                // Closes "allowedCertificates", then "vendor".
                writer.WriteEndElement();
                writer.WriteEndElement();
            }
        });
}

std::vector<std::uint8_t> WriteDeployActionsPart(const CCatalogContext& context)
{
    return Opc::Xml::WriteDocument(
        [&](CXmlWriter& writer)
        {
            writer.WriteStartElement(u"deployActions");
            // Starts at 0 and is pre-incremented, so the first sequence gets ID 1: a patch whose
            // action is context index 0 writes actionId 0 + 1 = 1 and finds this element, while
            // actionId 0 matches no "DA".
            std::int64_t id = 0;
            for (const CActionSequence& sequence : context.GetActionSequences())
            {
                writer.WriteStartElement(u"DA");
                WriteNumber(writer, u"ID", ++id);
                WriteText(writer, u"D", sequence.GetLabel());
                for (const DeployAction& action : sequence.GetActions())
                {
                    writer.WriteStartElement(u"A");
                    WriteNumber(writer, u"T", action.type);
                    WriteText(writer, u"N", action.name);
                    WriteText(writer, u"Dest", action.destination);
                    WriteText(writer, u"CL", action.commandLine);
                    writer.WriteEndElement();
                }
                writer.WriteEndElement();
            }
        });
}

std::vector<std::uint8_t> WriteLanguagesPart(const CCatalogContext& context)
{
    return Opc::Xml::WriteDocument(
        [&](CXmlWriter& writer)
        {
            writer.WriteStartElement(u"languages");
            for (const CLanguage& language : context.GetLanguages())
            {
                writer.WriteStartElement(u"language");
                WriteNumber(writer, u"id", language.GetId());
                WriteText(writer, u"name", language.GetName());
                WriteText(writer, u"shortName", language.GetShortName());
                // The regions element appears for every language, empty when the language lists
                // none.
                writer.WriteStartElement(u"supportedRegions");
                for (const std::uint16_t region : language.GetRegions())
                {
                    writer.WriteStartElement(u"region");
                    WriteNumber(writer, u"id", region);
                    writer.WriteEndElement();
                }
                writer.WriteEndElement();
                writer.WriteEndElement();
            }
        });
}

std::vector<std::uint8_t> WriteUrlsPart(const CCatalogContext& context)
{
    return Opc::Xml::WriteDocument(
        [&](CXmlWriter& writer)
        {
            writer.WriteStartElement(u"urls");
            for (const CatalogUrl& url : context.GetUrls())
            {
                writer.WriteStartElement(u"url");
                WriteNumber(writer, u"id", url.id);
                // The address goes in as element text after the id attribute; the id is the
                // catalog's own, not a position.
                writer.WriteValue(url.url.c_str());
                writer.WriteEndElement();
            }
        });
}

} // namespace QVDeployment
