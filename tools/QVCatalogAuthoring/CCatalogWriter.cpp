/*
 * Turns an in-memory catalog description into a versioned package file. Each of the five tables
 * has its own static method that renders XML through Document. Write then adds parts in a fixed
 * order: the tables meant to be signed, the deployer core images, a signature part or a real
 * signature, the tables meant to stay outside the signature, and finally closes the package. Every
 * table part carries the same 16-byte version entry, built from the description's content version.
 */
#include "QVCatalogAuthoring/CCatalogWriter.h"

#include "QVCatalogAuthoring/CPackageSigner.h"

#include "Opc/CVersionedContainer.h"
#include "Opc/OpcXml.h"
#include "QVDeployment/Catalog/CatalogPartNames.h"
#include "QVWin32/PathText.h"

#include "QVCore/CGuid.h"
#include "QVCore/CString.h"
#include "QVXml/CXmlWriter.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace QVCatalogAuthoring
{

using namespace QVDeployment;
using QVCore::CString;

namespace
{
// CString::Format takes a printf-style format; "%I64u" prints a 64-bit unsigned value, so narrower
// ids widen to it.
std::u16string Number(std::uint64_t value)
{
    return CString::Format(u"%I64u", value);
}

// The signed counterpart is used for the type attribute, return codes and language ids that must
// print as negatives.
std::u16string SignedNumber(std::int64_t value)
{
    return CString::Format(u"%I64d", value);
}

// The writer's output bytes are copied into the string one for one, with no re-encoding.
std::string Document(const std::function<void(QVXml::CXmlWriter&)>& body)
{
    const std::vector<std::uint8_t> bytes = Opc::Xml::WriteDocument(body);
    return std::string(bytes.begin(), bytes.end());
}

// Writes one patch element, "sp" for service packs and "patch" otherwise. All attributes are
// written before the first child element starts. Then come returnCodes, one file element per file,
// and, if any exist, requiredDeploymentFiles.
void WriteEntry(QVXml::CXmlWriter& writer, const SCatalogEntry& entry)
{
    const CatalogPatch& patch = entry.patch;
    writer.WriteStartElement(patch.kind == PatchKind::ServicePack ? u"sp" : u"patch");
    if (entry.type)
    {
        writer.WriteAttribute(u"type", SignedNumber(*entry.type).c_str());
    }
    if (entry.idForm)
    {
        std::uint32_t id = 0;
        // In the id form, the id is the first four bytes of the key read as a host-order uint32.
        // On little-endian, a key starting 01 00 00 00 writes id="1".
        std::memcpy(&id, &patch.key, sizeof(id));
        writer.WriteAttribute(u"id", Number(id).c_str());
    }
    else
    {
        writer.WriteAttribute(u"uid", QVCore::CGuid(patch.key).ToString().c_str());
    }
    writer.WriteAttribute(u"baseFileName", patch.baseFileName.c_str());
    if (patch.certificateSetVendor)
    {
        writer.WriteAttribute(u"certificateSetVendorId", Number(*patch.certificateSetVendor).c_str());
    }
    writer.WriteAttribute(u"downloadAvailable", patch.downloadAvailable ? u"true" : u"false");
    writer.WriteAttribute(u"downloadMethod",
                          Number(static_cast<std::uint32_t>(patch.downloadMethod)).c_str());
    if (patch.action)
    {
        writer.WriteAttribute(u"actionId", Number(*patch.action).c_str());
    }
    // Each command line becomes one attribute, whose name is derived from its kind.
    for (const auto& [kind, text] : patch.commandLines)
    {
        writer.WriteAttribute(CommandLineAttributeName(kind), text.c_str());
    }
    writer.WriteStartElement(u"returnCodes");
    // Each code becomes a "code" child carrying its list's type: success codes first, then the
    // other codes typed "reboot".
    auto writeCodes = [&](const std::vector<std::int32_t>& codes, const char16_t* type)
    {
        for (std::int32_t code : codes)
        {
            writer.WriteStartElement(u"code");
            writer.WriteAttribute(u"type", type);
            writer.WriteValue(SignedNumber(code).c_str());
            writer.WriteEndElement();
        }
    };
    writeCodes(patch.successCodes, u"success");
    writeCodes(patch.otherReturnCodes, u"reboot");
    // returnCodes is closed here and is written even when both lists are empty.
    writer.WriteEndElement();
    for (const CatalogPatchFile& file : patch.files)
    {
        writer.WriteStartElement(u"file");
        writer.WriteAttribute(u"size", Number(file.size).c_str());
        if (file.url)
        {
            writer.WriteAttribute(u"urlId", Number(*file.url).c_str());
        }
        for (std::uint32_t language : file.languages)
        {
            writer.WriteStartElement(u"language");
            // The cast makes ids above 0x7FFFFFFF print as negatives; for example, 4294967295
            // prints as -1.
            writer.WriteAttribute(u"id", SignedNumber(static_cast<std::int32_t>(language)).c_str());
            writer.WriteEndElement();
        }
        writer.WriteEndElement();
    }
    // Unlike returnCodes, this element is left out entirely when there are no keys.
    if (!patch.requiredDeploymentFiles.empty())
    {
        writer.WriteStartElement(u"requiredDeploymentFiles");
        for (const std::u16string& key : patch.requiredDeploymentFiles)
        {
            writer.WriteStartElement(u"requiredDeploymentFile");
            writer.WriteAttribute(u"key", key.c_str());
            writer.WriteEndElement();
        }
        writer.WriteEndElement();
    }
    writer.WriteEndElement();
}

std::vector<std::uint8_t> Bytes(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}
} // namespace

std::string CCatalogWriter::LanguagesXml(const SCatalogDescription& description)
{
    return Document(
        [&](QVXml::CXmlWriter& writer)
        {
            writer.WriteStartElement(u"languages");
            // Each language has its region ids as "region" children, written in the order
            // GetRegions returns them.
            for (const CLanguage& language : description.languages)
            {
                writer.WriteStartElement(u"language");
                writer.WriteAttribute(u"id", Number(language.GetId()).c_str());
                writer.WriteAttribute(u"name", language.GetName().c_str());
                writer.WriteAttribute(u"shortName", language.GetShortName().c_str());
                writer.WriteAttribute(u"legacyName", language.GetLegacyName().c_str());
                for (std::uint16_t region : language.GetRegions())
                {
                    writer.WriteStartElement(u"region");
                    writer.WriteAttribute(u"id", Number(region).c_str());
                    writer.WriteEndElement();
                }
                writer.WriteEndElement();
            }
            writer.WriteEndElement();
        });
}

std::string CCatalogWriter::PatchDeploymentsXml(const SCatalogDescription& description)
{
    return Document(
        [&](QVXml::CXmlWriter& writer)
        {
            writer.WriteStartElement(u"deployments");
            for (const SCatalogEntry& entry : description.patches)
            {
                WriteEntry(writer, entry);
            }
            writer.WriteEndElement();
        });
}

std::string CCatalogWriter::DeployActionsXml(const SCatalogDescription& description)
{
    return Document(
        [&](QVXml::CXmlWriter& writer)
        {
            writer.WriteStartElement(u"deployActions");
            for (const CActionSequence& sequence : description.actionSequences)
            {
                // One "DA" element per action sequence, keyed by its catalog id, with an "A" child
                // for each action in order.
                writer.WriteStartElement(u"DA");
                writer.WriteAttribute(u"ID", Number(sequence.GetCatalogId()).c_str());
                writer.WriteAttribute(u"D", sequence.GetLabel().c_str());
                for (const DeployAction& action : sequence.GetActions())
                {
                    writer.WriteStartElement(u"A");
                    writer.WriteAttribute(u"T", Number(action.type).c_str());
                    writer.WriteAttribute(u"N", action.name.c_str());
                    writer.WriteAttribute(u"Dest", action.destination.c_str());
                    writer.WriteAttribute(u"CL", action.commandLine.c_str());
                    writer.WriteEndElement();
                }
                writer.WriteEndElement();
            }
            writer.WriteEndElement();
        });
}

std::string CCatalogWriter::VendorCertificatesXml(const SCatalogDescription& description)
{
    return Document(
        [&](QVXml::CXmlWriter& writer)
        {
            writer.WriteStartElement(u"vendorCertificates");
            for (const CertValidationCriteria& criteria : description.vendorCriteria)
            {
                writer.WriteStartElement(u"vendor");
                writer.WriteAttribute(u"id", Number(criteria.vendorId).c_str());
                writer.WriteStartElement(u"allowedCertificates");
                // Any rule other than SpecificList is written as AllOsTrusted.
                const bool specific = criteria.rule == CertValidationRule::SpecificList;
                writer.WriteAttribute(u"validationRule", specific ? u"SpecificList" : u"AllOsTrusted");
                auto writeNames = [&](const std::vector<std::u16string>& names, const char16_t* field)
                {
                    for (const std::u16string& name : names)
                    {
                        writer.WriteStartElement(u"certificate");
                        writer.WriteAttribute(u"field", field);
                        writer.WriteAttribute(u"value", name.c_str());
                        writer.WriteEndElement();
                    }
                };
                // Subjects are written before issuers; both are "certificate" children that differ
                // only in their field attribute.
                writeNames(criteria.subjects, u"Subject");
                writeNames(criteria.issuers, u"Issuer");
                // The first call closes allowedCertificates and the second closes vendor.
                writer.WriteEndElement();
                writer.WriteEndElement();
            }
            writer.WriteEndElement();
        });
}

std::string CCatalogWriter::UrlsXml(const SCatalogDescription& description)
{
    return Document(
        [&](QVXml::CXmlWriter& writer)
        {
            writer.WriteStartElement(u"urls");
            for (const CatalogUrl& url : description.urls)
            {
                writer.WriteStartElement(u"url");
                writer.WriteAttribute(u"id", Number(url.id).c_str());
                // The URL text is the element's value, not an attribute.
                writer.WriteValue(url.url.c_str());
                writer.WriteEndElement();
            }
            writer.WriteEndElement();
        });
}

void CCatalogWriter::Write(const std::filesystem::path& path, const SCatalogDescription& description,
                           ECatalogSignature signature, const ICatalogSigner* signer)
{
    // This is checked before the package file is created, so a bad call leaves nothing on disk.
    if (signature != ECatalogSignature::None && signer == nullptr)
    {
        throw std::invalid_argument("a signed catalog needs a signer");
    }
    // The order of this list is the order in which table parts are added within each pass.
    const std::vector<std::pair<const char16_t*, std::string (*)(const SCatalogDescription&)>> tables = {
        {CatalogPartNames::Languages, &LanguagesXml},
        {CatalogPartNames::PatchDeployments, &PatchDeploymentsXml},
        {CatalogPartNames::DeployActions, &DeployActionsXml},
        {CatalogPartNames::VendorCertificates, &VendorCertificatesXml},
        {CatalogPartNames::Urls, &UrlsXml},
    };
    const QVCore::CVersion& version = description.contentVersion;
    // The path as the system spells it: a narrow text is not UTF-8 on Windows.
    Opc::CVersionedContainer package(QVWin32::PathText(path), nullptr, false, true, version);
    // The version entry of each obfuscated part: major, minor, build, revision as 32-bit integers.
    std::vector<std::uint8_t> versionEntry(16);
    const std::int32_t fields[] = {version.Major(), version.Minor(), version.Build(), version.Revision()};
    std::memcpy(versionEntry.data(), fields, sizeof(fields));
    auto listed = [](const std::vector<std::u16string>& names, const char16_t* name)
    {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    // A table is added in the pass whose flag matches whether it is listed in
    // tablesAddedAfterSigning, and omitted tables are skipped in both passes. For example, if Urls
    // is listed there, the first pass skips it and the second pass adds it.
    auto addTables = [&](bool afterSigning)
    {
        for (const auto& [partName, generate] : tables)
        {
            if (listed(description.omittedTables, partName) ||
                listed(description.tablesAddedAfterSigning, partName) != afterSigning)
            {
                continue;
            }
            // When a replacement exists, its text is used as is and the generator is not called.
            auto replaced = description.replacedTables.find(partName);
            const std::string xml =
                replaced != description.replacedTables.end() ? replaced->second : generate(description);
            package.AddPart(partName, Bytes(xml), true, versionEntry, {});
        }
    };
    // These tables go in before the signature so that the signature covers them.
    addTables(false);
    // Each core's part name is the deployment folder plus the file name for its architecture.
    // Cores get no version entry.
    for (const auto& [architecture, image] : description.deployerCores)
    {
        package.AddPart(std::u16string(CatalogPartNames::DeploymentFolder) +
                            CatalogPartNames::DeployerCoreFileName(architecture),
                        image, true);
    }
    // An unsigned catalog still gets a signature part, written without signing information.
    if (signature == ECatalogSignature::None)
    {
        package.WriteSignaturePart();
    }
    else
    {
        // Any signature other than Pkcs7 uses the raw RSA form.
        CPackageSigner(*signer).Sign(package, signature == ECatalogSignature::Pkcs7
                                                  ? CPackageSigner::EForm::Pkcs7
                                                  : CPackageSigner::EForm::RawRsa);
    }
    // Added after signing, so the signature does not cover them.
    addTables(true);
    package.Close();
}

} // namespace QVCatalogAuthoring
