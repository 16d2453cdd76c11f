/*
 * Runs the tool's commands: listing a catalog's patches, building deployment packages from request
 * files, checking patch file signatures, extracting the deploy interpreter and inspecting a
 * package. Commands that open a catalog first turn the common and catalog arguments into
 * CInitializeSettings with SettingsFor and add the patches they need. They check their usage and
 * files before they call InitializePackager. A build is planned first: PlanBuilds loads requests
 * and refuses those it can't use. The rest then go to BuildInOrder through CBuildWork callbacks,
 * which record each outcome in a CBuildReport. Each command prints JSON, text, or nothing when
 * quiet, and returns an exit code.
 */
#include "Commands.h"

#include "BuildInOrder.h"
#include "CBuildReport.h"
#include "CBuildRequest.h"
#include "CFileError.h"
#include "CRequestError.h"
#include "CStopSignals.h"
#include "ErrorReport.h"
#include "JsonOutput.h"
#include "PackagerErrors.h"
#include "PatchText.h"
#include "QVWin32/PathText.h"
#include "RequestFiles.h"

#include "QVCore/CGuid.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>

namespace qvpkg
{

using nlohmann::json;
using QVPackager::FormatGuid;
using QVPackager::FormatPatch;
using QVPackager::ToUtf16;
using QVPackager::ToUtf8;
using QVPackager::View;

namespace
{
// Copies the catalog and trace options as given. An empty --deployment-id draws a fresh GUID on
// every call, so a caller that needs one identifier across packagers must reuse the settings it
// returns.
CInitializeSettings SettingsFor(const CCommon& common, const CCatalogArguments& catalog)
{
    CInitializeSettings settings;
    settings.catalog = catalog.catalog;
    settings.customFiles = catalog.customFiles;
    settings.vendorFiles = catalog.vendorFiles;
    settings.supportFiles = catalog.supportFiles;
    settings.verifySupportFiles = catalog.verifySupportFiles;
    settings.traceLevel = common.traceLevel;
    settings.traceLog = common.traceLog;
    if (catalog.deploymentId.empty())
    {
        settings.deploymentId = QVCore::CGuid::NewGuid().Value();
    }
    else if (auto id = QVPackager::ParseGuid(catalog.deploymentId))
    {
        settings.deploymentId = *id;
    }
    else
    {
        throw CUsageError("--deployment-id: \"" + catalog.deploymentId + "\" is not a GUID");
    }
    return settings;
}

PatchSpecifier ParsePatchOption(const std::string& text)
{
    // A text that doesn't parse is a usage error whose message quotes the text and gives the
    // expected form.
    auto patch = ParsePatchSpecifier(text);
    if (!patch)
    {
        throw CUsageError("--patch: \"" + text +
                          "\" is not KEY:REGION (KEY a GUID, id:N or sp:N; REGION 0 to 65535)");
    }
    return *patch;
}

json PatchJson(const PatchSpecifier& patch)
{
    // Holds only the key, formatted as a GUID, and the region; the listing and signature reports
    // share this form.
    return json{{"patch", FormatGuid(patch.Key)}, {"region", patch.Region}};
}

// File name and download information of an installable patch, as the packager gives them.
json PatchDetails(IPackager4& packager, const PatchSpecifier& patch)
{
    json details = PatchJson(patch);
    const char16_t* fileName = nullptr;
    QVPackager::ThrowIfFailed(packager.GetPatchFileName(&patch, &fileName),
                              "GetPatchFileName " + FormatPatch(patch), &packager);
    details["fileName"] = ToUtf8(View(fileName));
    DownloadInformation info{};
    QVPackager::ThrowIfFailed(packager.GetDownloadInformation(&patch, &info),
                              "GetDownloadInformation " + FormatPatch(patch), &packager);
    // A null Url or FileName from the library becomes JSON null rather than an empty string, so
    // absent and empty stay distinct.
    details["download"] =
        json{{"url", info.Url == nullptr ? json(nullptr) : json(ToUtf8(View(info.Url)))},
             {"fileName", info.FileName == nullptr ? json(nullptr) : json(ToUtf8(View(info.FileName)))},
             {"size", info.Size},
             {"method", info.DownloadMethod},
             {"hasVendorCertificateRule", info.HasVendorCertificateRule != 0}};
    return details;
}

// Packages done of total and bytes written, on one rewritten line, only when a person watches.
class CProgress
{
public:
    // shown_ is set only when the command isn't quiet and stderr (descriptor 2) is a terminal;
    // when stderr is piped to a file, nothing is printed.
    CProgress(const CCommon& common, std::size_t total)
        : total_(total), shown_(!common.quiet && isatty(2) == 1)
    {
    }
    ~CProgress()
    {
        // Ends the line that the carriage returns kept rewriting, so later stderr output starts on
        // a fresh line; nothing is written if no progress was shown.
        if (shown_ && done_ > 0)
        {
            std::fputc('\n', stderr);
        }
    }
    void Done(std::uintmax_t bytes)
    {
        ++done_;
        bytes_ += bytes;
        if (shown_)
        {
            // The leading \r returns to the start of the line, so each call overwrites the last,
            // e.g. "packages 3 of 10, 52000 bytes written".
            std::fprintf(stderr, "\rpackages %zu of %zu, %ju bytes written", done_, total_, bytes_);
        }
    }

private:
    std::size_t total_;
    std::size_t done_ = 0;
    std::uintmax_t bytes_ = 0;
    bool shown_;
};

// One planned build per request file selected; refused and request are never both set, since a
// refused item is skipped when requests are loaded and a failed load leaves request null.
struct CPlannedBuild
{
    std::filesystem::path requestFile;
    std::filesystem::path package;
    std::unique_ptr<CBuildRequest> request;
    std::optional<CErrorReport> refused; // why it is not built
};

template <class TError>
CErrorReport Refusal(const TError& error)
{
    // Wraps the error in an exception_ptr so that CErrorReport::From handles it as it would a
    // thrown one.
    return CErrorReport::From(std::make_exception_ptr(error));
}

// Request files of one folder whose packages would be one file. Neither is built, whatever order
// the folder lists them in; the whole folder is looked at, so that every shard decides alike.
void RefuseSharedPackages(const std::vector<std::filesystem::path>& files,
                          const std::filesystem::path& outDir, std::vector<CPlannedBuild>& planned)
{
    // Built from every file of the folder, not only this shard's, so every shard sees the same
    // collisions.
    std::map<std::filesystem::path, std::vector<std::string>> requestsOf;
    for (const auto& file : files)
    {
        requestsOf[PackageOf(file, outDir)].push_back(QVWin32::PathUtf8(file.filename()));
    }
    for (auto& item : planned)
    {
        // Each planned item came from files, so its package is already a key here. If requests a
        // and b map to one package, a's refusal names b and b's names a.
        const auto& sharing = requestsOf[item.package];
        const std::string own = QVWin32::PathUtf8(item.requestFile.filename());
        std::string others;
        for (const auto& name : sharing)
        {
            if (name != own)
            {
                // Joins the other names with ", ", e.g. "b.json, c.json".
                others += (others.empty() ? "" : ", ") + name;
            }
        }
        if (!others.empty())
        {
            item.refused = Refusal(CFileError(QVWin32::PathUtf8(item.requestFile),
                                              "the package " + QVWin32::PathUtf8(item.package.filename()) +
                                                  " is also the package of " + others +
                                                  "; neither is built until one is renamed"));
        }
    }
}

// Builds one planned package; the packager's refusal is its outcome.
CBuildOutcome BuildPackage(IPackager4& packager, const CPlannedBuild& item)
{
    // The packager takes the package path as a UTF-16 string.
    const std::u16string path = ToUtf16(QVWin32::PathUtf8(item.package));
    const HRESULT hr =
        packager.BuildDeploymentPackage(&item.request->Manifest(), path.c_str(), &item.request->Options());
    CBuildOutcome outcome;
    if (SUCCEEDED(hr))
    {
        std::error_code error;
        // The size is read with an error_code: a package that was built but whose size can't be
        // read reports 0 rather than failing.
        const auto size = std::filesystem::file_size(item.package, error);
        outcome.size = error ? 0 : size;
        return outcome;
    }
    const std::string request = QVWin32::PathUtf8(item.requestFile);
    // The HRESULT and the packager's last error message are tied to the request file, so the
    // report blames the request rather than the package path.
    outcome.error =
        Refusal(CLibraryFileError(QVPackager::CHResultError(hr, request + ": BuildDeploymentPackage failed",
                                                            QVPackager::LastErrorMessage(&packager)),
                                  request));
    return outcome;
}

std::vector<CPlannedBuild> PlanBuilds(const CBuildArguments& build)
{
    std::vector<CPlannedBuild> planned;
    const bool single = !build.request.empty();
    // True when both --request and --requests were given, or neither.
    if (single == !build.requests.empty())
    {
        throw CUsageError(
            "build: give either --request FILE with --out PACKAGE, or --requests DIR with --out-dir DIR");
    }
    if (single)
    {
        if (build.out.empty() || !build.outDir.empty() || !build.shard.empty())
        {
            throw CUsageError(
                "build --request FILE needs --out PACKAGE (--out-dir and --shard go with --requests)");
        }
        planned.push_back(
            {QVWin32::PathFromUtf8(build.request), QVWin32::PathFromUtf8(build.out), nullptr, std::nullopt});
        // One request: a bad file fails the command.
        planned.back().request = CBuildRequest::Load(planned.back().requestFile);
        return planned;
    }
    if (build.outDir.empty() || !build.out.empty())
    {
        throw CUsageError("build --requests DIR needs --out-dir DIR (--out goes with --request)");
    }
    // A default-constructed CShard stands in when --shard is absent.
    CShard shard;
    if (!build.shard.empty())
    {
        auto parsed = ParseShard(build.shard);
        if (!parsed)
        {
            throw CUsageError("--shard: \"" + build.shard + "\" is not I/N with 0 <= I < N");
        }
        shard = *parsed;
    }
    std::error_code error;
    // An error while checking counts as not being a folder.
    if (!std::filesystem::is_directory(QVWin32::PathFromUtf8(build.requests), error))
    {
        throw CFileError(build.requests, "not a folder of request files");
    }
    const auto files = ListRequestFiles(QVWin32::PathFromUtf8(build.requests));
    const std::filesystem::path outDir = QVWin32::PathFromUtf8(build.outDir);
    for (const auto& file : SelectShard(files, shard))
    {
        planned.push_back({file, PackageOf(file, outDir), nullptr, std::nullopt});
    }
    // Passes the whole folder's files, not just this shard's selection.
    RefuseSharedPackages(files, outDir, planned);
    // Every request is read before the catalog is, so a bad file costs no Initialize; it is a
    // failure of its own, as a request the packager refuses is.
    for (auto& item : planned)
    {
        if (item.refused)
        {
            continue;
        }
        try
        {
            item.request = CBuildRequest::Load(item.requestFile);
        }
        catch (const CRequestError&)
        {
            item.refused = CErrorReport::From(std::current_exception());
        }
    }
    return planned;
}

} // namespace

int RunPatches(const CCommon& common, const CCatalogArguments& catalog,
               const std::vector<std::string>& patches)
{
    // Every --patch is parsed into the settings before InitializePackager, so a malformed one is a
    // usage error raised before the catalog is read.
    CInitializeSettings settings = SettingsFor(common, catalog);
    std::transform(patches.begin(), patches.end(), std::back_inserter(settings.patches), ParsePatchOption);
    auto packager = InitializePackager(settings);

    PatchSpecifierList installable{}, uninstallable{}, unresolved{};
    QVPackager::ThrowIfFailed(packager->GetInstallablePatches(&installable), "GetInstallablePatches",
                              packager);
    QVPackager::ThrowIfFailed(packager->GetUninstallablePatches(&uninstallable), "GetUninstallablePatches",
                              packager);
    QVPackager::ThrowIfFailed(packager->GetUnresolvedPatches(&unresolved), "GetUnresolvedPatches", packager);
    json report{{"catalog", catalog.catalog},
                {"installable", json::array()},
                {"uninstallable", json::array()},
                {"unresolved", json::array()}};
    for (const auto& patch : QVPackager::Patches(installable))
    {
        // Installable patches alone get PatchDetails, at the cost of two more packager calls each;
        // the other lists hold only key and region.
        report["installable"].push_back(PatchDetails(*packager.Get(), patch));
    }
    for (const auto& patch : QVPackager::Patches(uninstallable))
    {
        report["uninstallable"].push_back(PatchJson(patch));
    }
    for (const auto& patch : QVPackager::Patches(unresolved))
    {
        report["unresolved"].push_back(PatchJson(patch));
    }
    if (common.json)
    {
        PrintJson(report);
        return kExitOk;
    }
    if (common.quiet)
    {
        return kExitOk;
    }
    // The text form is rebuilt from the JSON report, so both forms show the same data.
    std::cout << "installable (" << report["installable"].size() << "):\n";
    for (const auto& patch : report["installable"])
    {
        const json& download = patch["download"];
        std::cout << "  " << patch["patch"].get<std::string>() << "," << patch["region"] << "  "
                  << patch["fileName"].get<std::string>() << "  " << download["size"] << " bytes, method "
                  << download["method"]
                  << (download["hasVendorCertificateRule"].get<bool>() ? ", vendor rule" : "")
                  << (download["url"].is_string() && !download["url"].get<std::string>().empty()
                          ? "  " + download["url"].get<std::string>()
                          : std::string())
                  << "\n";
    }
    for (const char* list : {"uninstallable", "unresolved"})
    {
        std::cout << list << " (" << report[list].size() << "):\n";
        for (const auto& patch : report[list])
        {
            std::cout << "  " << patch["patch"].get<std::string>() << "," << patch["region"] << "\n";
        }
    }
    return kExitOk;
}

int RunBuild(const CCommon& common, const CCatalogArguments& catalog, const CBuildArguments& build)
{
    if (!build.shard.empty() && catalog.deploymentId.empty())
    {
        // Shards are parts of one deployment; each process must be told the same identifier.
        throw CUsageError("--shard needs --deployment-id GUID, the same for every shard");
    }
    // Applies only to the single-request form; with --out-dir the folder is created further down.
    if (build.outDir.empty() && !build.out.empty())
    {
        // A package goes into a folder that is already there; a mistyped path is not made on the way.
        const std::filesystem::path folder =
            std::filesystem::absolute(QVWin32::PathFromUtf8(build.out)).parent_path();
        if (!std::filesystem::is_directory(folder))
        {
            throw CFileError(QVWin32::PathUtf8(folder), "no such folder for --out " + build.out);
        }
    }
    // Installed first: a signal while the catalog is read stops the build before its first package.
    const CStopSignals stop;
    // Planning reads every request, so usage and request errors come before the catalog is opened.
    auto planned = PlanBuilds(build);
    CInitializeSettings settings = SettingsFor(common, catalog);
    CBuildReport report(catalog.catalog);
    for (const auto& item : planned)
    {
        // Refused requests go into the report first, ahead of any build outcome.
        if (item.refused)
        {
            report.Failed(item.requestFile, item.package, *item.refused);
            continue;
        }
        // Patches named by every loaded request are merged into one settings object, so a single
        // catalog initialization serves all of them.
        auto named = item.request->NamedPatches();
        settings.patches.insert(settings.patches.end(), named.begin(), named.end());
    }
    // Counts the loaded requests, which are exactly the ones not refused.
    const auto toBuild = static_cast<std::size_t>(std::count_if(
        planned.begin(), planned.end(), [](const auto& item) { return item.request != nullptr; }));
    // A folder of nothing but bad requests opens no catalog; an empty folder still checks it.
    if ((toBuild > 0 || planned.empty()) && stop.Received() == 0)
    {
        auto packager = InitializePackager(settings);
        // In the single-request form the folder is the parent of --out, which was already checked
        // to exist.
        const std::filesystem::path folder =
            build.outDir.empty() ? std::filesystem::absolute(QVWin32::PathFromUtf8(build.out)).parent_path()
                                 : QVWin32::PathFromUtf8(build.outDir);
        // The first package built into the folder places the deployer cores beside it; the library
        // places them once for every packager of this process and of others building into the same
        // folder. BuildInOrder builds alone until one package is built, because a first build that
        // fails takes away the cores it wrote, which a build beside it may already have found.
        if (!build.outDir.empty())
        {
            std::filesystem::create_directories(folder);
        }
        // Pointers into planned stay valid because planned is not resized after this point.
        std::vector<const CPlannedBuild*> buildable;
        for (const auto& item : planned)
        {
            if (item.request)
            {
                buildable.push_back(&item);
            }
        }
        CProgress progress(common, toBuild);
        CBuildWork work;
        work.count = buildable.size();
        work.jobs = build.jobs;
        // Every thread's packager is built from the same settings, and so has the same deployment
        // id and patch list as the first one.
        work.makePackager = [&settings]
        {
            return InitializePackager(settings);
        };
        work.build = [&buildable](IPackager4& builder, std::size_t index)
        {
            return BuildPackage(builder, *buildable[index]);
        };
        // The library cannot stop a build half way; it finishes the packages in hand, which are
        // whole, and no other is begun.
        work.stopped = [&stop]
        {
            return stop.Received() != 0;
        };
        // Only successful packages move the progress line on; failures are counted only in the
        // report.
        work.ended = [&progress](const CBuildOutcome& outcome)
        {
            if (!outcome.error)
            {
                progress.Done(outcome.size);
            }
        };
        // All report entries are written in this callback; ended only feeds the progress line.
        work.inOrder = [&buildable, &report](std::size_t index, const CBuildOutcome& outcome)
        {
            const CPlannedBuild& item = *buildable[index];
            if (outcome.error)
            {
                report.Failed(item.requestFile, item.package, *outcome.error);
            }
            else
            {
                report.Built(item.requestFile, item.package, outcome.size);
            }
        };
        // Each returned entry is a thread that couldn't make a packager; it is only a warning,
        // since the other threads built its share.
        for (const auto& unmade : BuildInOrder(*packager.Get(), work))
        {
            std::cerr << "qvpkg: a build thread made no packager (the other threads built its share): "
                      << unmade.message << "\n";
        }
    }
    if (stop.Received() != 0)
    {
        // The report records whatever Received returns, alongside the packages that were finished.
        report.Interrupted(stop.Received());
    }
    if (common.json)
    {
        PrintJson(report.Json());
    }
    else
    {
        report.PrintText(common.quiet, !build.requests.empty());
    }
    // The exit code comes from the report, so refused, failed and interrupted builds all reach it.
    return report.ExitCode();
}

namespace
{
// A file that cannot be judged is an error of its own, said before the catalog is opened; a FIFO is
// never opened, so nothing waits for a writer.
void RequireJudgeableFile(const std::string& file)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(QVWin32::PathFromUtf8(file), error);
    // Tested before error, so a missing file gets "no such file" rather than the system's message.
    if (status.type() == std::filesystem::file_type::not_found)
    {
        throw CFileError(file, "no such file");
    }
    if (error)
    {
        throw CFileError(file, error.message());
    }
    if (status.type() != std::filesystem::file_type::regular)
    {
        throw CFileError(file, "not a regular file");
    }
    // The temporary stream is opened only to test that the file can be read, and it closes at the
    // end of the statement.
    if (!std::ifstream(QVWin32::PathFromUtf8(file), std::ios::binary))
    {
        throw CFileError(file, "cannot be read");
    }
}
} // namespace

int RunCheckSignature(const CCommon& common, const CCatalogArguments& catalog, const std::string& patchText,
                      const std::vector<std::string>& files)
{
    // Every file is judged before the catalog is opened, so one bad path fails the command without
    // an Initialize.
    std::for_each(files.begin(), files.end(), RequireJudgeableFile);
    CInitializeSettings settings = SettingsFor(common, catalog);
    const PatchSpecifier patch = ParsePatchOption(patchText);
    // Only the patch that is being checked is added to the settings before initialization.
    settings.patches.push_back(patch);
    auto packager = InitializePackager(settings);

    json report{{"patch", PatchJson(patch)}, {"files", json::array()}};
    bool allValid = true;
    for (const auto& file : files)
    {
        QV_BOOL16 valid = 0;
        QVPackager::ThrowIfFailed(packager->IsPatchFileSignatureValid(&patch, ToUtf16(file).c_str(), &valid),
                                  "IsPatchFileSignatureValid " + file, packager);
        // A single invalid file makes the exit code kExitInvalidSignature; an empty file list
        // leaves allValid true and exits OK.
        allValid = allValid && valid != 0;
        report["files"].push_back(json{{"file", file}, {"valid", valid != 0}});
    }
    if (common.json)
    {
        PrintJson(report);
    }
    else if (!common.quiet)
    {
        for (const auto& entry : report["files"])
        {
            std::cout << entry["file"].get<std::string>() << ": signature "
                      << (entry["valid"].get<bool>() ? "valid" : "NOT valid") << " for " << FormatPatch(patch)
                      << "\n";
        }
    }
    return allValid ? kExitOk : kExitInvalidSignature;
}

int RunExtractInterpreter(const CCommon& common, const std::string& catalog, const std::string& folder)
{
    std::filesystem::create_directories(QVWin32::PathFromUtf8(folder));
    // Extraction needs no catalog initialization, so a bare packager from CreatePackager is used
    // and SettingsFor isn't called.
    auto packager = CreatePackager();
    ThrowIfCatalogCallFailed(
        packager->ExtractDeployInterpreter(ToUtf16(catalog).c_str(), ToUtf16(folder).c_str()),
        "ExtractDeployInterpreter from " + catalog, packager.Get(), catalog);
    json report{{"catalog", catalog}, {"folder", folder}, {"files", json::array()}};
    // Lists every entry now in the folder, including any that were there before the extraction.
    for (const auto& entry : std::filesystem::directory_iterator(QVWin32::PathFromUtf8(folder)))
    {
        report["files"].push_back(QVWin32::PathUtf8(entry.path().filename()));
    }
    if (common.json)
    {
        PrintJson(report);
    }
    else if (!common.quiet)
    {
        std::cout << "deploy interpreter written to " << folder << "\n";
    }
    return kExitOk;
}

int RunInspect(const CCommon& common, const CInspectOptions& options, const std::string& part)
{
    if (!part.empty())
    {
        // A part's content is printed as it stands, even with --quiet, and the exit code is always
        // OK.
        const std::string content = ReadPart(options.package, part);
        if (common.json)
        {
            PrintJson(json{{"package", options.package}, {"part", part}, {"content", content}});
        }
        else
        {
            std::cout << content;
        }
        return kExitOk;
    }
    const json report = Inspect(options);
    if (common.json)
    {
        PrintJson(report);
    }
    else if (!common.quiet)
    {
        PrintInspection(report);
    }
    // The exit code follows the verification result even when nothing is printed.
    return IsVerified(report) ? kExitOk : kExitNotVerified;
}

} // namespace qvpkg
