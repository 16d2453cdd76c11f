#pragma once

#include "QVDeployment/Catalog/DownloadMethod.h"
#include "QVPackager.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace QVDeployment
{

class CCatalogContext;
class CLanguage;

// One downloadable file of a patch, in the languages it serves.
struct CatalogPatchFile
{
    std::uint64_t size = 0;
    // As read: a URL id. In a catalog: the index of the URL in the context.
    std::optional<std::uint64_t> url;
    std::vector<std::uint32_t> languages;
    std::shared_ptr<const CCatalogContext> context;

    // The context's language of each language id, in the file's order. An id the context lacks
    // raises CInvalidOperationException "No such language in this context.".
    std::vector<const CLanguage*> GetLanguages() const;
    // True when one of the file's languages lists the region. Ids the context does not hold (a
    // language that was not loaded because none of its regions was asked for) are passed over.
    bool ServesRegion(std::uint16_t region) const;
};

// Which attribute of the catalog a command-line text came from.
enum class CommandLineKind : std::uint32_t
{
    UninstallFile,
    Switches,
    QuietMode,
    UninstallSwitches,
    DisableBackup,
};

// The catalog attribute (and package attribute) that holds each kind of command-line text, in the
// order the catalog lists them. Reader, package builder, catalog writer and qvpkg all use it.
struct SCommandLineAttribute
{
    const char16_t* name;
    CommandLineKind kind;
};

inline constexpr SCommandLineAttribute kCommandLineAttributes[] = {
    {u"uninstallFile", CommandLineKind::UninstallFile},
    {u"switches", CommandLineKind::Switches},
    {u"quietMode", CommandLineKind::QuietMode},
    {u"uninstallSwitches", CommandLineKind::UninstallSwitches},
    {u"disableBackup", CommandLineKind::DisableBackup},
};

// The attribute name of a kind.
constexpr const char16_t* CommandLineAttributeName(CommandLineKind kind)
{
    for (const SCommandLineAttribute& attribute : kCommandLineAttributes)
    {
        if (attribute.kind == kind)
        {
            return attribute.name;
        }
    }
    return kCommandLineAttributes[1].name;
}

// Whether the catalog lists the entry as a patch ("patch") or as a service pack ("sp").
enum class PatchKind : std::uint32_t
{
    Patch,
    ServicePack,
};

// The download record of one patch file, as the packager hands it to its caller.
struct CDownloadEntry
{
    std::u16string url; // empty when the catalog gives no address
    GUID key{};
    std::uint32_t region = 0;
    std::u16string fileName;
    std::uint64_t size = 0;
    DownloadMethod downloadMethod = DownloadMethod::Unavailable;
    bool hasVendorCertificateRule = false;
};

// One patch (or service pack) of the catalog with its deployment data.
struct CatalogPatch
{
    // A GUID, or the id form {32-bit id, 16-bit kind, ten zero bytes}; see PatchSpecifierOrder.h.
    GUID key{};
    PatchKind kind = PatchKind::Patch;
    // A plain file name, checked when read.
    std::u16string baseFileName;
    // As read: a vendor id. In a catalog: the index of the vendor's rule in the context.
    std::optional<std::uint64_t> certificateSetVendor;
    bool downloadAvailable = false;
    DownloadMethod downloadMethod = DownloadMethod::AcquireFromVendor;
    // As read: an action-sequence id (0 when the catalog gives none, which matches no sequence).
    // In a catalog: the index of the sequence in the context. Absent only for custom patches,
    // which bring no deploy actions.
    std::optional<std::uint64_t> action;
    // In the order of the attributes they came from.
    std::vector<std::pair<CommandLineKind, std::u16string>> commandLines;
    std::vector<std::int32_t> successCodes;
    std::vector<std::int32_t> otherReturnCodes;
    std::vector<CatalogPatchFile> files;
    std::vector<std::u16string> requiredDeploymentFiles;
    std::shared_ptr<const CCatalogContext> context;

    // Yes for every region when the patch has one file in the "All Languages" language only;
    // otherwise yes when a language of a file lists the region; no without files.
    bool SupportsRegion(std::uint16_t region) const;

    // The command line of that kind, or nullptr.
    const std::u16string* GetCommandLine(CommandLineKind wanted) const;

    // The patch file's name for the region: the base name, with "_" and the short name of the
    // serving file's language before the extension (appended without one) unless that language is
    // "ENU" or "All Languages". Empty when no file serves the region.
    std::u16string GetFileName(std::uint16_t region) const;

    // One record per file that serves the region, in file order.
    std::vector<CDownloadEntry> GetDownloadEntries(std::uint16_t region) const;
};

} // namespace QVDeployment
