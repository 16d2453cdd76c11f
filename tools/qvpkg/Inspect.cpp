/*
 * Reads a deployment package or catalog without trusting it and builds the JSON report that
 * inspect prints or emits. Inspect opens the package once and has InspectSignature report signer,
 * trust and validity. It then walks every part, reading both its stored bytes (with any listed
 * digest checked) and its content, and collects the parts no digest covers. DuplicateEntryNames
 * reopens the file as a plain zip to find names that several entries share, and the two findings
 * together decide "digests". Extraction runs last, and PrintInspection renders the same report for
 * a person.
 */
#include "Inspect.h"
#include "QVWin32/PathText.h"

#include "PartPath.h"

#include "Opc/COpc.h"
#include "Opc/COpcImpl.h"
#include "Opc/CVersionedContainer.h"
#include "Opc/OpcNames.h"
#include "QVCore/CException.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CMemoryStream.h"
#include "QVCore/IO/Compression/CZipArchive.h"
#include "QVCore/OrdinalIgnoreCase.h"
#include "QVCore/Security/Cryptography/CX509Chain.h"
#include "QVXml/CXmlReader.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace qvpkg
{

using nlohmann::json;
using QVCore::CString;

namespace
{
std::string Narrow(std::u16string_view text)
{
    return CString::ToMultiByte(text);
}

// Leaf values of an XML document as "element/child@attribute" = value, in document order; a path
// met again (repeated elements) gets "#2", "#3", ... so that no value is lost.
json SummariseXml(const std::vector<std::uint8_t>& bytes)
{
    json summary = json::object();
    // Example: <Options Mode="a"><Item>1</Item><Item>2</Item></Options> yields Options@Mode = a,
    // Options/Item = 1 and Options/Item#2 = 2; the counter climbs until a free key is found.
    auto put = [&summary](const std::string& key, std::string value)
    {
        std::string unique = key;
        for (int n = 2; summary.contains(unique); ++n)
        {
            unique = key + "#" + std::to_string(n);
        }
        summary[unique] = std::move(value);
    };
    QVCore::IO::CReadOnlyRefMemoryStream stream(bytes.data(), bytes.size());
    QVXml::CXmlReader reader(stream);
    std::vector<std::string> path;
    while (std::uint32_t type = reader.Read())
    {
        if (type == QVXml::XmlNodeType_Element)
        {
            // Cutting the path to this element's depth drops siblings and deeper elements seen
            // earlier, so the pushed name completes the element's full path from the root.
            path.resize(reader.GetDepth());
            path.push_back(Narrow(reader.GetLocalName()));
            std::string here;
            for (const auto& name : path)
            {
                here += (here.empty() ? "" : "/") + name;
            }
            // Taken before walking the attributes, which move the reader off the element;
            // MoveToElement below brings it back before the next Read.
            const bool empty = reader.IsEmptyElement();
            for (bool more = reader.MoveToFirstAttribute(); more; more = reader.MoveToNextAttribute())
            {
                put(here + "@" + Narrow(reader.GetLocalName()), Narrow(reader.GetValue()));
            }
            reader.MoveToElement();
            // An empty element holds no text, so its name is dropped at once and text that follows
            // it is filed under the parent's path.
            if (empty)
            {
                path.pop_back();
            }
        }
        else if (type == QVXml::XmlNodeType_Text || type == QVXml::XmlNodeType_CDATA)
        {
            std::string here;
            for (const auto& name : path)
            {
                here += (here.empty() ? "" : "/") + name;
            }
            put(here, Narrow(reader.GetValue()));
        }
    }
    return summary;
}

json InspectSignature(const std::string& package, const Opc::COpc& unverified)
{
    using QVCore::Security::Cryptography::CX509Certificate;
    using QVCore::Security::Cryptography::CX509Chain;
    // Only "present" = false is returned when the package has no signing info or no certificate.
    json signature{{"present", false}};
    const Opc::CSigningInfo info = unverified.GetPackageSigningInfo();
    if (!info.present || !info.certificate)
    {
        return signature;
    }
    signature["present"] = true;
    signature["signer"] = Narrow(info.certificate->GetSubjectName());
    signature["issuer"] = Narrow(info.certificate->GetIssuerName());
    signature["digestAlgorithm"] = Narrow(info.digestAlgorithm);
    // trustedRoot comes from building the signer's chain alone, so a signer that is not trusted
    // can still have its signature reported valid below.
    signature["trustedRoot"] = CX509Chain().Build(*info.certificate);
    try
    {
        // Trust is reported apart; this open checks the signature over the manifest and the digests.
        Opc::COpc verified(
            QVCore::CString::FromUtf8Lenient(package), [](const CX509Certificate&) { return true; }, true,
            false);
        signature["valid"] = true;
    }
    catch (const QVCore::CException& error)
    {
        signature["valid"] = false;
        signature["error"] = Narrow(error.GetMessage());
    }
    return signature;
}

bool SameName(std::u16string_view left, std::u16string_view right)
{
    return QVCore::CompareOrdinalIgnoreCase(left, right) == 0;
}

// The parts that no digest in the signature part can vouch for: the content types (never listed)
// and the signature part itself; with a valid signature, also the signature manifest and the binary
// signature over it, which that check covers. Every other part, relationship parts included, is
// listed by the packages the system writes.
bool NeedsNoDigest(const Opc::COpc& package, const std::u16string& name, const std::u16string& signaturePart,
                   bool signatureValid)
{
    if (SameName(name, Opc::Names::ContentTypesPart) || SameName(name, signaturePart))
    {
        return true;
    }
    // With a signature that did not verify, nothing vouches for the manifest or the binary
    // signature, so they count as uncovered unless a digest lists them.
    if (!signatureValid)
    {
        return false;
    }
    // The PKCS#7 part is the one exempted when the package holds it; otherwise the raw signature
    // part is.
    const char16_t* binarySignature = package.PartExists(Opc::Names::Pkcs7SignaturePart)
                                          ? Opc::Names::Pkcs7SignaturePart
                                          : Opc::Names::BinSignaturePart;
    return SameName(name, Opc::Names::SignatureManifestPart) || SameName(name, binarySignature);
}

// Names that more than one central directory record carries (in any letter case): this program
// reads the first record, other zip tools may read another. Each spelling once, in archive order.
json DuplicateEntryNames(const std::string& path)
{
    // The file is reopened as a plain zip, apart from the package reader, to see the central
    // directory records that this reader set aside.
    const QVCore::IO::Compression::CZipArchive archive(CString::FromUtf8Lenient(path).c_str(),
                                                       QVCore::IO::Compression::ZipArchiveMode::Read);
    const std::vector<std::u16string> kept = archive.GetEntryNames();
    std::vector<std::u16string> spellings;
    auto add = [&spellings](const std::u16string& name)
    {
        if (std::find(spellings.begin(), spellings.end(), name) == spellings.end())
        {
            spellings.push_back(name);
        }
    };
    // Example: kept "Data.xml" and ignored "data.xml" give ["Data.xml", "data.xml"]; two ignored
    // copies of "Data.xml" list it once, because add skips any spelling already present.
    for (const std::u16string& ignored : archive.GetIgnoredEntryNames())
    {
        const auto first =
            std::find_if(kept.begin(), kept.end(),
                         [&ignored](const std::u16string& name) { return SameName(name, ignored); });
        // An ignored name with no kept match in any letter case is still listed on its own.
        if (first != kept.end())
        {
            add(*first);
        }
        add(ignored);
    }
    json names = json::array();
    for (const std::u16string& name : spellings)
    {
        names.push_back(Narrow(name));
    }
    return names;
}

void ExtractParts(Opc::CVersionedContainer& package, const std::vector<std::u16string>& names,
                  const std::string& folder, json& report)
{
    // Every name is checked before anything is written, so a hostile archive leaves nothing behind.
    std::vector<std::filesystem::path> targets;
    for (const auto& name : names)
    {
        auto target = SafePartPath(QVWin32::PathFromUtf8(folder), Narrow(name));
        if (!target)
        {
            throw std::runtime_error("refusing to extract the part \"" + Narrow(name) +
                                     "\": its name would leave the folder " + folder +
                                     "; nothing was extracted");
        }
        targets.push_back(*target);
    }
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        std::filesystem::create_directories(targets[i].parent_path());
        const auto bytes = package.GetPartBytes(names[i], false);
        std::ofstream out(targets[i], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Flushing brings out a failed write here; a failure this late leaves the files written
        // before it in place.
        if (!out.flush())
        {
            throw std::runtime_error("cannot write " + QVWin32::PathUtf8(targets[i]) +
                                     "; check the folder's space and rights");
        }
    }
    report["extractedTo"] = folder;
}
} // namespace

json Inspect(const CInspectOptions& options)
{
    // InspectSignature reads the signing info from this open and makes a second, verifying open of
    // the same file.
    Opc::CVersionedContainer package(CString::FromUtf8Lenient(options.package), nullptr, true, false);
    json report{{"package", options.package}};
    report["containerVersion"] = Narrow(package.GetContainerVersion().ToString());
    // A date of zero ticks counts as no date, and the key is then left out.
    if (package.GetContainerDate().Ticks() != 0)
    {
        report["containerDate"] = Narrow(package.GetContainerDate().ToString(u"o"));
    }
    report["signature"] = InspectSignature(options.package, package);
    // An absent "valid", as for a package with no signature, reads as false.
    const bool signatureValid = report["signature"].value("valid", false);
    const std::u16string signaturePart = package.GetDigitalSignaturesPartName();

    const auto names = package.GetPartNames();
    json parts = json::array();
    json uncovered = json::array();
    for (const auto& name : names)
    {
        // With signatureValid false only the content types part and the signature part are exempt,
        // so every other part lacking a digest lands in uncoveredParts.
        if (!package.Impl().GetPartInfo(name).hasDigest &&
            !NeedsNoDigest(package, name, signaturePart, signatureValid))
        {
            uncovered.push_back(Narrow(name));
        }
        // Every listed digest is checked, relationship parts' too (opening checks those only when
        // it verifies a signature). The signature part cannot list its own digest truly.
        const auto stored = package.COpc::GetPartBytes(name, !SameName(name, signaturePart));
        // The qualified COpc call reads the bytes as stored in the archive, while the container's
        // own call gives the content a reader sees; the digest-checked read comes first, so a
        // mismatch throws before the part is reported.
        const auto content = package.GetPartBytes(name, false);
        const bool obfuscated = content != stored;
        json part{{"name", Narrow(name)},
                  {"contentType", Narrow(package.GetContentType(name))},
                  {"size", content.size()},
                  {"storedSize", stored.size()},
                  {"obfuscated", obfuscated}};
        parts.push_back(part);
        if (obfuscated && options.tables)
        {
            // The decoded table goes in as raw text keyed by part name; PrintJson later replaces
            // anything in it that is not UTF-8.
            report["tables"][Narrow(name)] = std::string(content.begin(), content.end());
        }
        // Matching the end of the name picks up options parts in any folder, each summarised under
        // its own part name.
        if (Narrow(name).ends_with("DeploymentOptions.xml"))
        {
            report["options"][Narrow(name)] = SummariseXml(content);
        }
    }
    report["parts"] = parts;
    report["uncoveredParts"] = uncovered;
    report["duplicateEntries"] = DuplicateEntryNames(options.package);
    // The package is vouched for only when the digests that matched cover every part and every other
    // zip reader finds the same parts.
    report["digests"] = uncovered.empty() && report["duplicateEntries"].empty() ? "verified" : "incomplete";
    // Extraction comes after the report is built, so a refused or failed extraction throws and no
    // report is returned at all.
    if (!options.extractDir.empty())
    {
        ExtractParts(package, names, options.extractDir, report);
    }
    return report;
}

bool IsVerified(const json& report)
{
    return report["digests"] == "verified";
}

std::string ReadPart(const std::string& path, const std::string& partName)
{
    // The decoded content is returned byte for byte in a std::string, so binary parts come through
    // unchanged.
    Opc::CVersionedContainer package(CString::FromUtf8Lenient(path), nullptr, true, false);
    const auto bytes = package.GetPartBytes(CString::FromUtf8Lenient(partName), false);
    return std::string(bytes.begin(), bytes.end());
}

void PrintInspection(const json& report)
{
    std::cout << report["package"].get<std::string>() << "\n  container version "
              << report["containerVersion"].get<std::string>();
    if (report.contains("containerDate"))
    {
        std::cout << ", dated " << report["containerDate"].get<std::string>();
    }
    // Printed without a condition: a digest mismatch would have thrown in Inspect, so every listed
    // digest in any report that exists matched.
    std::cout << "\n  digests: every listed part matches";
    const json& uncovered = report["uncoveredParts"];
    const json& duplicates = report["duplicateEntries"];
    if (uncovered.empty() && duplicates.empty())
    {
        std::cout << ", and every part is listed\n";
    }
    else
    {
        std::cout << "\n  NOT VERIFIED:\n";
    }
    if (!uncovered.empty())
    {
        std::cout << "    not covered by the signature part's manifest (" << uncovered.size() << "):\n";
        for (const auto& name : uncovered)
        {
            std::cout << "      " << name.get<std::string>() << "\n";
        }
    }
    if (!duplicates.empty())
    {
        std::cout
            << "    names of more than one archive entry; this program reads the first, other zip tools may "
               "read another ("
            << duplicates.size() << "):\n";
        for (const auto& name : duplicates)
        {
            std::cout << "      " << name.get<std::string>() << "\n";
        }
    }
    const json& signature = report["signature"];
    if (!signature["present"].get<bool>())
    {
        std::cout << "  signature: none\n";
    }
    else
    {
        // "valid" exists whenever "present" is true, since InspectSignature sets it on both the
        // verified and the caught outcome.
        std::cout << "  signature: " << (signature["valid"].get<bool>() ? "valid" : "NOT VALID")
                  << ", signed by " << signature["signer"].get<std::string>() << " ("
                  << (signature["trustedRoot"].get<bool>() ? "chains to a trusted root" : "not trusted here")
                  << ")\n";
        if (signature.contains("error"))
        {
            std::cout << "    " << signature["error"].get<std::string>() << "\n";
        }
    }
    std::cout << "  parts (" << report["parts"].size() << "):\n";
    for (const auto& part : report["parts"])
    {
        // Sizes are right-aligned in ten columns and names padded to forty, so content types line
        // up for names up to that length.
        std::printf("    %10llu  %-40s %s%s\n", part["size"].get<unsigned long long>(),
                    part["name"].get<std::string>().c_str(), part["contentType"].get<std::string>().c_str(),
                    part["obfuscated"].get<bool>() ? "  (obfuscated)" : "");
    }
    if (report.contains("options"))
    {
        for (const auto& [part, values] : report["options"].items())
        {
            std::cout << "  " << part << ":\n";
            for (const auto& [key, value] : values.items())
            {
                std::cout << "    " << key << " = " << value.get<std::string>() << "\n";
            }
        }
    }
    if (report.contains("tables"))
    {
        for (const auto& [part, xml] : report["tables"].items())
        {
            std::cout << "  " << part << ":\n" << xml.get<std::string>() << "\n";
        }
    }
    if (report.contains("extractedTo"))
    {
        std::cout << "  extracted to " << report["extractedTo"].get<std::string>() << "\n";
    }
}

} // namespace qvpkg
