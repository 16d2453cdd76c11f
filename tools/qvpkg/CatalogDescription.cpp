/*
 * Turns a catalog description JSON file into the SCatalogDescription that the catalog writer
 * takes. ReadCatalogDescription parses the file and hands the root to a CDescriptionReader, which
 * walks it from the top down. It uses one CObject view per JSON object, addressed by a JSON path
 * that starts at "$" and is named in every failure. Each section (languages, urls, vendors,
 * actionSequences, patches, deployerCores) is read by a lambda or a private helper that turns
 * strings into UTF-16 and numbers into their target widths. The reader's only state is the
 * description's folder, against which deployer-core file names are resolved.
 */
#include "CatalogDescription.h"
#include "QVWin32/PathText.h"

#include "CJsonReader.h"
#include "PatchText.h"

#include "QVPackager.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qvpkg
{

using namespace QVDeployment;
using json = nlohmann::json;
using QVPackager::ToUtf16;

namespace
{
// Private inheritance keeps the CJsonReader helpers (String, Integer, ForEach, Fail) for this
// reader's own use; the base gets the file's UTF-8 path and the expected format, while folder_
// keeps the file's parent folder.
class CDescriptionReader : private CJsonReader
{
public:
    CDescriptionReader(const std::filesystem::path& file)
        : CJsonReader(QVWin32::PathUtf8(file), kCatalogDescriptionFormat), folder_(file.parent_path())
    {
    }

    // Fills one default-constructed description section by section; a key that is looked up with
    // Find and is absent leaves its field at the default. Finish is called on each CObject only
    // after all of its keys have been looked up.
    QVCatalogAuthoring::SCatalogDescription Read(const json& root)
    {
        QVCatalogAuthoring::SCatalogDescription description;
        CObject object(*this, root, "$");
        if (const json* version = object.Find("contentVersion"))
        {
            // Without "contentVersion" the description keeps the default CVersion.
            description.contentVersion = Version(*version, object.PathOf("contentVersion"));
        }
        ForEach(object.Find("languages"), object.PathOf("languages"),
                [&](const json& item, const std::string& path)
                {
                    CObject language(*this, item, path);
                    // Regions are gathered before the language is built because emplace_back takes
                    // them all at once; each one must fit in 16 bits.
                    std::vector<std::uint16_t> regions;
                    ForEach(language.Find("regions"), language.PathOf("regions"),
                            [&](const json& region, const std::string& at)
                            { regions.push_back(Integer<std::uint16_t>(region, at)); });
                    // Arguments follow the language's constructor order: name, shortName,
                    // legacyName (empty when absent), regions, id.
                    description.languages.emplace_back(
                        Text(language.Require("name"), language.PathOf("name")),
                        Text(language.Require("shortName"), language.PathOf("shortName")),
                        OptionalText(language, "legacyName"), regions,
                        Integer<std::uint32_t>(language.Require("id"), language.PathOf("id")));
                    language.Finish();
                });
        ForEach(object.Find("urls"), object.PathOf("urls"),
                [&](const json& item, const std::string& path)
                {
                    CObject url(*this, item, path);
                    description.urls.push_back({Integer<std::uint32_t>(url.Require("id"), url.PathOf("id")),
                                                Text(url.Require("url"), url.PathOf("url"))});
                    url.Finish();
                });
        ForEach(object.Find("vendors"), object.PathOf("vendors"),
                [&](const json& item, const std::string& path)
                { description.vendorCriteria.push_back(Vendor(item, path)); });
        ForEach(object.Find("actionSequences"), object.PathOf("actionSequences"),
                [&](const json& item, const std::string& path)
                { description.actionSequences.push_back(ActionSequence(item, path)); });
        ForEach(object.Find("patches"), object.PathOf("patches"),
                [&](const json& item, const std::string& path)
                { description.patches.push_back(Patch(item, path)); });
        if (const json* cores = object.Find("deployerCores"))
        {
            CObject core(*this, *cores, object.PathOf("deployerCores"));
            // Maps each architecture key to its slot in deployerCores: "x86" to 0, "x64" to 1,
            // "arm64" to 2. A key that is absent leaves its slot untouched.
            const std::pair<const char*, std::uint32_t> architectures[] = {
                {"x86", 0}, {"x64", 1}, {"arm64", 2}};
            for (const auto& [name, architecture] : architectures)
            {
                if (const json* file = core.Find(name))
                {
                    // The value is a file name; its whole contents, read by FileBytes, become the
                    // core.
                    description.deployerCores[architecture] = FileBytes(*file, core.PathOf(name));
                }
            }
            core.Finish();
        }
        object.Finish();
        return description;
    }

private:
    std::u16string Text(const json& value, const std::string& path) const
    {
        return ToUtf16(String(value, path));
    }
    // An absent key gives an empty string rather than a failure, so a caller cannot tell an absent
    // key from "".
    std::u16string OptionalText(CObject& object, const std::string& key) const
    {
        const json* value = object.Find(key);
        return value == nullptr ? std::u16string() : Text(*value, object.PathOf(key));
    }
    // Collects the strings of the array under key, in array order, each one converted to UTF-16.
    std::vector<std::u16string> Texts(CObject& object, const std::string& key) const
    {
        std::vector<std::u16string> texts;
        ForEach(object.Find(key), object.PathOf(key),
                [&](const json& item, const std::string& path) { texts.push_back(Text(item, path)); });
        return texts;
    }

    QVCore::CVersion Version(const json& value, const std::string& path) const
    {
        int parts[4] = {};
        char end = 0;
        if (std::sscanf(String(value, path).c_str(), "%d.%d.%d.%d%c", &parts[0], &parts[1], &parts[2],
                        &parts[3], &end) != 4)
        {
            Fail(path, "expected a version \"major.minor.build.revision\"");
        }
        return QVCore::CVersion(parts[0], parts[1], parts[2], parts[3]);
    }

    std::vector<std::uint8_t> FileBytes(const json& value, const std::string& path) const
    {
        // Joined with std::filesystem's /, so "cores/x64.bin" in a description at /d/desc.json
        // reads /d/cores/x64.bin, and an absolute name replaces the folder.
        const std::filesystem::path file = folder_ / QVWin32::PathFromUtf8(String(value, path));
        std::ifstream in(file, std::ios::binary);
        // Binary mode and istreambuf_iterator copy every byte unchanged, up to the end of the
        // file.
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        // A file that cannot be opened leaves failbit set without eofbit and is reported here; an
        // empty file that opens gives an empty vector.
        if (!in.good() && !in.eof())
        {
            Fail(path, "cannot read " + QVWin32::PathUtf8(file));
        }
        return bytes;
    }

    CertValidationCriteria Vendor(const json& value, const std::string& path) const
    {
        CObject object(*this, value, path);
        CertValidationCriteria criteria;
        criteria.vendorId = Integer<std::uint64_t>(object.Require("id"), object.PathOf("id"));
        const std::string& rule = String(object.Require("rule"), object.PathOf("rule"));
        // Checking the spelling first means the ternary below only maps to SpecificList for
        // "specificList" itself.
        if (rule != "allOsTrusted" && rule != "specificList")
        {
            Fail(object.PathOf("rule"), "expected \"allOsTrusted\" or \"specificList\"");
        }
        criteria.rule =
            rule == "allOsTrusted" ? CertValidationRule::AllOsTrusted : CertValidationRule::SpecificList;
        criteria.subjects = Texts(object, "subjects");
        criteria.issuers = Texts(object, "issuers");
        object.Finish();
        return criteria;
    }

    // The actions are read before the id, so a bad action is reported ahead of a bad id.
    CActionSequence ActionSequence(const json& value, const std::string& path) const
    {
        CObject object(*this, value, path);
        std::vector<DeployAction> actions;
        ForEach(object.Find("actions"), object.PathOf("actions"),
                [&](const json& item, const std::string& at)
                {
                    CObject action(*this, item, at);
                    actions.push_back({Integer<std::uint32_t>(action.Require("type"), action.PathOf("type")),
                                       OptionalText(action, "name"), OptionalText(action, "destination"),
                                       OptionalText(action, "commandLine")});
                    action.Finish();
                });
        const auto id = Integer<std::uint32_t>(object.Require("id"), object.PathOf("id"));
        // Sequence ids start at 1, and any other 32-bit value is accepted.
        if (id == 0)
        {
            Fail(object.PathOf("id"), "0 is reserved; number sequences from 1");
        }
        CActionSequence sequence(OptionalText(object, "label"), actions, id);
        object.Finish();
        return sequence;
    }

    QVCatalogAuthoring::SCatalogEntry Patch(const json& value, const std::string& path) const
    {
        CObject object(*this, value, path);
        QVCatalogAuthoring::SCatalogEntry entry;
        CatalogPatch& patch = entry.patch;
        const std::string& key = String(object.Require("key"), object.PathOf("key"));
        // The error names three accepted forms: a GUID, "id:N" and "sp:N".
        auto parsed = ParsePatchKey(key);
        if (!parsed)
        {
            Fail(object.PathOf("key"), "\"" + key + "\" is not a GUID, \"id:N\" or \"sp:N\"");
        }
        patch.key = *parsed;
        // idForm is true when the key parsed but is not a GUID, as for the id: and sp: forms.
        entry.idForm = !key.empty() && !QVPackager::ParseGuid(key);
        // Either source makes a service pack: "sp:3" is a ServicePack even without "servicePack",
        // and a GUID key needs the flag set to true.
        patch.kind = CJsonReader::OptionalBoolean(object, "servicePack") || key.starts_with("sp:")
                         ? PatchKind::ServicePack
                         : PatchKind::Patch;
        patch.baseFileName = Text(object.Require("baseFileName"), object.PathOf("baseFileName"));
        if (const json* vendor = object.Find("vendor"))
        {
            patch.certificateSetVendor = Integer<std::uint64_t>(*vendor, object.PathOf("vendor"));
        }
        patch.downloadAvailable = CJsonReader::OptionalBoolean(object, "downloadAvailable");
        // When absent this defaults to AcquireFromVendor; any 32-bit number given is cast to
        // DownloadMethod as it stands.
        patch.downloadMethod = static_cast<DownloadMethod>(OptionalInteger<std::uint32_t>(
            object, "downloadMethod", std::uint32_t(DownloadMethod::AcquireFromVendor)));
        if (const json* action = object.Find("action"))
        {
            patch.action = Integer<std::uint32_t>(*action, object.PathOf("action"));
        }
        if (const json* lines = object.Find("commandLines"))
        {
            CObject commandLines(*this, *lines, object.PathOf("commandLines"));
            // The description's keys are the catalog's attribute names.
            for (const auto& [attribute, kind] : kCommandLineAttributes)
            {
                // Looked up in table order, so patch.commandLines follows kCommandLineAttributes
                // and not the order of the keys in the JSON.
                const std::string name = QVPackager::ToUtf8(attribute);
                if (const json* line = commandLines.Find(name))
                {
                    patch.commandLines.emplace_back(kind, Text(*line, commandLines.PathOf(name)));
                }
            }
            commandLines.Finish();
        }
        ForEach(object.Find("successCodes"), object.PathOf("successCodes"),
                [&](const json& item, const std::string& at)
                { patch.successCodes.push_back(Integer<std::int32_t>(item, at)); });
        ForEach(object.Find("otherReturnCodes"), object.PathOf("otherReturnCodes"),
                [&](const json& item, const std::string& at)
                { patch.otherReturnCodes.push_back(Integer<std::int32_t>(item, at)); });
        ForEach(object.Find("files"), object.PathOf("files"),
                [&](const json& item, const std::string& at)
                {
                    CObject fileObject(*this, item, at);
                    CatalogPatchFile file;
                    // A file without "size" records 0, and one without "url" keeps
                    // CatalogPatchFile's default url.
                    file.size = OptionalInteger<std::uint64_t>(fileObject, "size", 0);
                    if (const json* url = fileObject.Find("url"))
                    {
                        file.url = Integer<std::uint32_t>(*url, fileObject.PathOf("url"));
                    }
                    ForEach(fileObject.Find("languages"), fileObject.PathOf("languages"),
                            [&](const json& language, const std::string& where)
                            { file.languages.push_back(Integer<std::uint32_t>(language, where)); });
                    fileObject.Finish();
                    patch.files.push_back(std::move(file));
                });
        patch.requiredDeploymentFiles = Texts(object, "requiredDeploymentFiles");
        if (const json* type = object.Find("type"))
        {
            entry.type = Integer<std::int32_t>(*type, object.PathOf("type"));
        }
        object.Finish();
        return entry;
    }

    // Parent folder of the description file; FileBytes resolves deployer-core names against it.
    std::filesystem::path folder_;
};
} // namespace

// The reader is a temporary that lives only for this call; parsing and reading use the same
// format, kCatalogDescriptionFormat.
QVCatalogAuthoring::SCatalogDescription ReadCatalogDescription(const std::filesystem::path& file)
{
    return CDescriptionReader(file).Read(CJsonReader::ParseFile(file, kCatalogDescriptionFormat));
}

} // namespace qvpkg
