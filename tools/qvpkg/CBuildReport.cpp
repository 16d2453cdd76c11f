/*
 * Collects each request's result into a JSON document and running counts, then turns them into
 * text output and an exit code. Built and Failed append entries and update the summary as they go,
 * and Interrupted records the stopping signal. PrintText and ExitCode read the totals afterwards.
 */
#include "CBuildReport.h"
#include "QVWin32/PathText.h"

#include "CStopSignals.h"
#include "Commands.h"

#include <csignal>
#include <iostream>

namespace qvpkg
{

using nlohmann::json;

CBuildReport::CBuildReport(const std::string& catalog)
    : document_{{"catalog", catalog},
                {"packages", json::array()},
                {"summary", {{"built", 0}, {"failed", 0}, {"interrupted", false}}}}
{
}

void CBuildReport::Built(const std::filesystem::path& request, const std::filesystem::path& package,
                         std::uintmax_t size)
{
    document_["packages"].push_back(
        {{"request", QVWin32::PathUtf8(request)}, {"package", QVWin32::PathUtf8(package)}, {"size", size}});
    // The summary count is rewritten after every entry, so it agrees with the entries at any
    // point.
    document_["summary"]["built"] = ++built_;
}

void CBuildReport::Failed(const std::filesystem::path& request, const std::filesystem::path& package,
                          const CErrorReport& error)
{
    json entry{{"request", QVWin32::PathUtf8(request)}, {"package", QVWin32::PathUtf8(package)}};
    if (error.hresult)
    {
        entry["hresult"] = QVPackager::FormatHResult(*error.hresult);
    }
    entry["error"] = error.Json();
    document_["packages"].push_back(std::move(entry));
    failures_.push_back(error.message);
    document_["summary"]["failed"] = failures_.size();
    // The packager's own reason, when it gave one, on the line after, as for any failed call.
    error.PrintText(std::cerr);
}

void CBuildReport::Interrupted(int signal)
{
    signal_ = signal;
    document_["summary"]["interrupted"] = true;
}

void CBuildReport::PrintText(bool quiet, bool batch) const
{
    if (!quiet)
    {
        for (const auto& entry : document_["packages"])
        {
            // Only built entries carry a size, so failed ones are left out of this listing.
            if (entry.contains("size"))
            {
                std::cout << entry["package"].get<std::string>() << "  " << entry["size"] << " bytes\n";
            }
        }
    }
    if (!batch && signal_ == 0)
    {
        // One request's failure has been said already, in the line it always had.
        return;
    }
    // Example: 3 built and 1 failed, stopped by SIGINT, gives "qvpkg: built 3, failed 1, stopped
    // by SIGINT" on standard error, followed by the one failure message, indented.
    std::string summary = "built " + std::to_string(built_) + ", failed " + std::to_string(failures_.size());
    if (signal_ != 0)
    {
        summary += signal_ == SIGINT    ? ", stopped by SIGINT"
                   : signal_ == SIGTERM ? ", stopped by SIGTERM"
                                        : ", stopped by signal " + std::to_string(signal_);
    }
    if (!failures_.empty() || signal_ != 0)
    {
        std::cerr << "qvpkg: " << summary << "\n";
        for (const auto& failure : failures_)
        {
            std::cerr << "  " << failure << "\n";
        }
    }
    else if (!quiet)
    {
        std::cout << summary << "\n";
    }
}

int CBuildReport::ExitCode() const
{
    if (signal_ != 0)
    {
        // A signal outranks failures in the exit code.
        return CStopSignals::ExitCode(signal_);
    }
    return failures_.empty() ? kExitOk : kExitFailed;
}

} // namespace qvpkg
