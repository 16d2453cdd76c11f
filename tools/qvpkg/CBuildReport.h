#pragma once

#include "ErrorReport.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qvpkg
{

// What a build did, request by request, and its summary: built N, failed M, stopped by a signal.
class CBuildReport
{
public:
    explicit CBuildReport(const std::string& catalog);

    void Built(const std::filesystem::path& request, const std::filesystem::path& package,
               std::uintmax_t size);
    // Said on standard error at once; the summary lists it again.
    void Failed(const std::filesystem::path& request, const std::filesystem::path& package,
                const CErrorReport& error);
    void Interrupted(int signal);

    // {"catalog", "packages": [{"request", "package", "size"} or {"request", "package", "hresult",
    // "error"}...], "summary": {"built", "failed", "interrupted"}}
    const nlohmann::json& Json() const { return document_; }
    // The built packages on standard output, unless `quiet`. A batch's summary follows them, or goes
    // to standard error, whatever the settings, when something failed; a build a signal stopped
    // always ends on the summary there.
    void PrintText(bool quiet, bool batch) const;
    // 128 + the signal when stopped by one, else 1 when something failed, else 0.
    int ExitCode() const;

private:
    nlohmann::json document_;
    std::vector<std::string> failures_;
    std::size_t built_ = 0;
    int signal_ = 0;
};

} // namespace qvpkg
