/*
 * Reads the catalog's patch-deployment table into CatalogPatch records. Under the required
 * "deployments" root, each "patch" or "sp" child passes three tests in order of cost. First the
 * include flag for its kind, then an excluded "type", then its identity checked against a
 * predicate. That identity is a "uid" GUID, or else the numeric "id" combined with the kind. Only
 * entries passing all three are parsed. ReadAttributes fills the scalar fields and command lines,
 * and ReadChildren reads return codes, files and required deployment files in a fixed order. One
 * SScratch serves every entry, and each of its lists is emptied as soon as it is copied into the
 * record.
 */
#include "QVDeployment/Catalog/CatalogTables.h"
#include "QVDeployment/Catalog/CatalogXml.h"

#include "QVDeployment/Options/PatchSpecifierOrder.h"

#include "QVCore/CString.h"
#include "QVXml/XmlChildElements.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace QVDeployment::CatalogTables
{

using namespace QVXml;

namespace
{
constexpr const char16_t* kFunction = u"QVDeployment::CDeploymentPackageReader::ReadPatchDeployments";
// An entry whose "type" attribute equals this value is dropped before its identity is read; a
// missing type keeps the entry.
constexpr std::int32_t kExcludedType = 6;

// Lists of one patch are gathered here first and then copied into the patch at their final size:
// one allocation each instead of one per growth step, across the many thousand patches of a table.
struct SScratch
{
    // Kind and text of each command-line attribute, in attribute order.
    std::vector<std::pair<CommandLineKind, std::u16string>> commandLines;
    std::vector<std::int32_t> successCodes;
    std::vector<std::int32_t> otherReturnCodes;
    // Language ids of the file being read. ReadFile copies and empties this list before returning,
    // so using it inside the file loop does not clash with the files list.
    std::vector<std::uint32_t> languages;
    std::vector<CatalogPatchFile> files;
};

template <class T>
void MoveGathered(std::vector<T>& gathered, std::vector<T>& into)
{
    into.assign(std::make_move_iterator(gathered.begin()), std::make_move_iterator(gathered.end()));
    gathered.clear();
}

// The identity of the entry the reader stands on: its "uid", else its "id" with the entry's kind.
GUID ReadIdentity(CXmlReader& reader, PatchKind kind)
{
    // A "uid" wins whenever present. Otherwise "id" is required, and GetAttributeAs raises the
    // reader's error without it. The kind goes in as 1 for a service pack and 0 for a patch.
    QVCore::CGuid uid;
    if (reader.TryGetAttributeAs<QVCore::CGuid>(u"uid", uid))
    {
        return uid.Value();
    }
    const auto id = reader.GetAttributeAs<std::uint32_t>(u"id");
    return MakeIdFormPatchKey(id, kind == PatchKind::ServicePack ? 1 : 0);
}

void ReadAttributes(CXmlReader& reader, CatalogPatch& patch, SScratch& scratch)
{
    // Makes a "uid" win whatever the attribute order. An "id" after it is ignored, and a "uid"
    // after an "id" overwrites the key, so the stored key always equals the one ReadIdentity
    // filtered on.
    bool sawUid = false;
    // A catalog entry always names its action: without the attribute it names 0, the reserved id
    // that no sequence has, so that linking drops the entry instead of keeping it without one.
    patch.action = 0;
    CatalogXml::ForEachAttribute(
        reader,
        [&](const CatalogXml::CAttribute& attribute)
        {
            if (attribute.Is(u"uid"))
            {
                patch.key = XmlConvert::To<QVCore::CGuid>(attribute.Value()).Value();
                sawUid = true;
            }
            else if (attribute.Is(u"id"))
            {
                if (!sawUid)
                {
                    patch.key = MakeIdFormPatchKey(attribute.Number<std::uint32_t>(),
                                                   patch.kind == PatchKind::ServicePack ? 1 : 0);
                }
            }
            else if (attribute.Is(u"baseFileName"))
            {
                patch.baseFileName = attribute.Value();
            }
            else if (attribute.Is(u"certificateSetVendorId"))
            {
                patch.certificateSetVendor = attribute.Number<std::uint64_t>();
            }
            else if (attribute.Is(u"downloadAvailable"))
            {
                patch.downloadAvailable = XmlConvert::To<bool>(attribute.Value());
            }
            else if (attribute.Is(u"downloadMethod"))
            {
                // Unrecognised text does not fail; it falls back to AcquireFromVendor.
                patch.downloadMethod = DownloadMethodFromCatalogText(attribute.Value());
            }
            else if (attribute.Is(u"actionId"))
            {
                patch.action = attribute.Number<std::uint64_t>();
            }
            else
            {
                // Any other attribute is a command line only if its name appears in
                // kCommandLineAttributes. The first matching entry wins, and unknown attributes
                // are ignored.
                for (const SCommandLineAttribute& commandLine : kCommandLineAttributes)
                {
                    if (attribute.Is(commandLine.name))
                    {
                        scratch.commandLines.emplace_back(commandLine.kind, attribute.Value());
                        break;
                    }
                }
            }
        });
    MoveGathered(scratch.commandLines, patch.commandLines);
    // The name is joined to the vendor-patch folder later, so it must not lead anywhere else.
    if (!patch.baseFileName.empty() && !CatalogXml::IsPlainFileName(patch.baseFileName))
    {
        CatalogXml::ThrowAtPosition(
            reader, QVCore::CString::Format(u"Invalid baseFileName [%s]", patch.baseFileName), kFunction);
    }
}

void ReadReturnCodes(CXmlReader& reader, CatalogPatch& patch, SScratch& scratch)
{
    // Only "code" children count, each with a required "type". A type of exactly "success" files
    // the code under success codes, and any other type under other codes. E.g. code 0 of type
    // "success" and code 5 of type "fail" give successCodes {0} and otherReturnCodes {5}.
    ForEachChildElement(reader,
                        [&]
                        {
                            if (!CatalogXml::IsStartElement(reader, u"code"))
                            {
                                return;
                            }
                            std::optional<bool> success;
                            CatalogXml::ForEachAttribute(reader,
                                                         [&](const CatalogXml::CAttribute& attribute)
                                                         {
                                                             if (attribute.Is(u"type"))
                                                             {
                                                                 // A byte-wise comparison, so "Success" or "success "
                                                                 // counts as another type.
                                                                 success = attribute.Utf8() == "success";
                                                             }
                                                         });
                            if (!success)
                            {
                                reader.GetAttributeAs<std::u16string>(u"type"); // raises the reader's error
                            }
                            // The code is the element's text, read as a signed 32-bit number.
                            const std::int32_t code = CatalogXml::ReadElementInt32(reader);
                            (*success ? scratch.successCodes : scratch.otherReturnCodes).push_back(code);
                        });
    // Both lists keep document order and are emptied in the scratch for the next entry.
    MoveGathered(scratch.successCodes, patch.successCodes);
    MoveGathered(scratch.otherReturnCodes, patch.otherReturnCodes);
}

CatalogPatchFile ReadFile(CXmlReader& reader, SScratch& scratch)
{
    CatalogPatchFile file;
    bool sawSize = false;
    // size is required and urlId is optional; a missing urlId leaves the file's default.
    CatalogXml::ForEachAttribute(reader,
                                 [&](const CatalogXml::CAttribute& attribute)
                                 {
                                     if (attribute.Is(u"size"))
                                     {
                                         file.size = attribute.Number<std::uint64_t>();
                                         sawSize = true;
                                     }
                                     else if (attribute.Is(u"urlId"))
                                     {
                                         file.url = attribute.Number<std::uint32_t>();
                                     }
                                 });
    if (!sawSize)
    {
        reader.GetAttributeAs<std::uint64_t>(u"size"); // raises the reader's error
    }
    ForEachChildElement(reader,
                        [&]
                        {
                            if (!CatalogXml::IsStartElement(reader, u"language"))
                            {
                                return;
                            }
                            std::optional<std::int32_t> id;
                            CatalogXml::ForEachAttribute(reader,
                                                         [&](const CatalogXml::CAttribute& attribute)
                                                         {
                                                             if (attribute.Is(u"id"))
                                                             {
                                                                 id = attribute.Number<std::int32_t>();
                                                             }
                                                         });
                            if (!id)
                            {
                                reader.GetAttributeAs<std::int32_t>(u"id"); // raises the reader's error
                            }
                            // The signed id is stored as its unsigned bit pattern, e.g. -1 becomes
                            // 4294967295.
                            scratch.languages.push_back(static_cast<std::uint32_t>(*id));
                        });
    MoveGathered(scratch.languages, file.languages);
    return file;
}

void ReadRequiredDeploymentFiles(CXmlReader& reader, CatalogPatch& patch)
{
    // Each "requiredDeploymentFile" child adds its required "key" attribute, in order, and other
    // children are ignored. These keys go straight into the patch rather than through the scratch.
    ForEachChildElement(reader,
                        [&]
                        {
                            if (CatalogXml::IsStartElement(reader, u"requiredDeploymentFile"))
                            {
                                patch.requiredDeploymentFiles.push_back(
                                    reader.GetAttributeAs<std::u16string>(u"key"));
                                reader.MoveToElement();
                            }
                        });
}

// Children in this order: "returnCodes", the "file" elements, optionally "requiredDeploymentFiles".
void ReadChildren(CXmlReader& reader, CatalogPatch& patch, SScratch& scratch)
{
    enum class EStage
    {
        ReturnCodes,
        Files,
        Done,
    };
    // The stage only moves forward. The first child must be "returnCodes", any later child that is
    // not "file" must be "requiredDeploymentFiles", and every child after that is ignored. E.g.
    // returnCodes, file, file, requiredDeploymentFiles gives two files; returnCodes then
    // requiredDeploymentFiles gives none; a "file" first fails the check.
    EStage stage = EStage::ReturnCodes;
    ForEachChildElement(reader,
                        [&]
                        {
                            switch (stage)
                            {
                            case EStage::ReturnCodes:
                                CatalogXml::VerifyExpectedElementName(reader, u"returnCodes", kFunction);
                                ReadReturnCodes(reader, patch, scratch);
                                stage = EStage::Files;
                                return;
                            case EStage::Files:
                                if (CatalogXml::IsStartElement(reader, u"file"))
                                {
                                    scratch.files.push_back(ReadFile(reader, scratch));
                                    return;
                                }
                                // A non-"file" child closes the file list, so a "file" placed
                                // after requiredDeploymentFiles is never read.
                                CatalogXml::VerifyExpectedElementName(reader, u"requiredDeploymentFiles",
                                                                      kFunction);
                                ReadRequiredDeploymentFiles(reader, patch);
                                stage = EStage::Done;
                                return;
                            case EStage::Done:
                                return;
                            }
                        });
    MoveGathered(scratch.files, patch.files);
}

template <class TWanted>
std::vector<CatalogPatch> ReadPatchDeploymentsWanted(QVCore::IO::CStream& xml, TWanted wanted,
                                                     bool includePatches, bool includeServicePacks)
{
    // The largest table by far: parsing it overlaps with building the records.
    CXmlReader reader(xml, QVXml::EXmlParseThread::Own);
    reader.MoveToContent();
    CatalogXml::VerifyExpectedElementName(reader, u"deployments", kFunction);
    std::vector<CatalogPatch> patches;
    SScratch scratch;
    // Elements other than "patch" and "sp" are passed over.
    ForEachChildElement(reader,
                        [&]
                        {
                            const bool isPatch = CatalogXml::IsStartElement(reader, u"patch");
                            const bool isServicePack = CatalogXml::IsStartElement(reader, u"sp");
                            // E.g. includePatches false with includeServicePacks true keeps only
                            // "sp" entries; both false keeps nothing.
                            if ((isPatch && !includePatches) || (isServicePack && !includeServicePacks) ||
                                (!isPatch && !isServicePack))
                            {
                                return;
                            }
                            std::int32_t type = 0;
                            if (reader.TryGetAttributeAs<std::int32_t>(u"type", type) &&
                                type == kExcludedType)
                            {
                                return;
                            }
                            const PatchKind kind = isPatch ? PatchKind::Patch : PatchKind::ServicePack;
                            // Identity is checked before anything else is parsed, so an unwanted
                            // entry costs at most its type and identity lookups.
                            const GUID key = ReadIdentity(reader, kind);
                            if (!wanted(key))
                            {
                                return;
                            }
                            // ReadAttributes and ReadChildren both start from the element itself.
                            reader.MoveToElement();
                            CatalogPatch patch;
                            patch.kind = kind;
                            ReadAttributes(reader, patch, scratch);
                            ReadChildren(reader, patch, scratch);
                            // Records come out in document order, and an entry listed twice in the
                            // table yields two records.
                            patches.push_back(std::move(patch));
                        });
    return patches;
}
} // namespace

bool IsRequestedPatch(const GUID& key, const std::vector<PatchSpecifier>& requestedPatches)
{
    // requestedPatches must be sorted by ComparePatchKeys. lower_bound finds the first specifier
    // not below key, and only an exact match counts, so duplicates in the list do no harm.
    auto found = std::lower_bound(requestedPatches.begin(), requestedPatches.end(), key,
                                  [](const PatchSpecifier& specifier, const GUID& wanted)
                                  { return ComparePatchKeys(specifier.Key, wanted) < 0; });
    return found != requestedPatches.end() && ComparePatchKeys(found->Key, key) == 0;
}

std::vector<CatalogPatch> ReadPatchDeployments(QVCore::IO::CStream& xml,
                                               const std::vector<PatchSpecifier>& requestedPatches,
                                               bool includePatches, bool includeServicePacks)
{
    return ReadPatchDeploymentsWanted(
        xml, [&](const GUID& key) { return IsRequestedPatch(key, requestedPatches); }, includePatches,
        includeServicePacks);
}

// An entry is read whole or passed over whole, so which entries are read depends on nothing else.
std::vector<CatalogPatch> ReadAllPatchDeployments(QVCore::IO::CStream& xml)
{
    return ReadPatchDeploymentsWanted(
        xml, [](const GUID&) { return true; }, true, true);
}

} // namespace QVDeployment::CatalogTables
