#pragma once

#include "QVPackager.hpp"

#include <nlohmann/json_fwd.hpp>

#include <exception>
#include <optional>
#include <ostream>
#include <string>

namespace qvpkg
{

// What went wrong, as the user is told it, taken from whatever a command let out.
struct CErrorReport
{
    std::string message;            // the line on standard error, without "qvpkg: "
    std::string hint;               // a last line on standard error only, such as where help is
    std::optional<HRESULT> hresult; // a failed packager call's code
    std::string detail;             // the packager's own message for it, a line of its own
    std::string file;               // the file or folder concerned, when there is one
    std::string jsonPath;           // the offending value of a request file or description
    bool usage = false;             // the command line is wrong (exit code 2)

    static CErrorReport From(std::exception_ptr error);
    // A command line that cannot be used.
    static CErrorReport Usage(std::string message, std::string hint = {});

    int ExitCode() const noexcept;
    // {"message", "hresult", "text", "detail", "file", "jsonPath", "usage"}, each only when it applies.
    nlohmann::json Json() const;
    void PrintText(std::ostream& out) const;
};

// Ends a command on `report`: its text on standard error and, for --json, {"error": ...} alone on
// standard output. Returns the exit code.
int ReportFailure(const CErrorReport& report, bool json);

} // namespace qvpkg
