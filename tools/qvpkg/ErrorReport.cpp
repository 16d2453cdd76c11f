/*
 * Turns whatever a command let escape into a CErrorReport and ends the command with it. From
 * rethrows the captured exception and sorts it by kind: packager failures give the HRESULT, the
 * packager's detail and the untrusted-catalog hint, and any error that also carries a file or JSON
 * path gives those. ExitCode, Json and PrintText render that one report, and ReportFailure joins
 * them for both text and --json output.
 */
#include "ErrorReport.h"

#include "CFileError.h"
#include "CRequestError.h"
#include "Commands.h"
#include "JsonOutput.h"
#include "PackagerErrors.h"

#include "QVCore/CException.h"
#include "QVCore/CString.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>

namespace qvpkg
{

namespace
{
const char kUsageHint[] = "(run qvpkg --help-all for every option)";

// The file and JSON path that errors of the tool's own kinds carry.
template <class E>
void TakeContext(CErrorReport& report, const E& error)
{
    // The casts test the dynamic type, so a file or JSON path is found whichever handler caught
    // the error; an error carrying neither leaves both fields empty.
    if (const auto* concerned = dynamic_cast<const CFileConcerned*>(&error))
    {
        report.file = concerned->File();
    }
    if (const auto* request = dynamic_cast<const CRequestError*>(&error))
    {
        report.jsonPath = request->JsonPath();
    }
}
} // namespace

CErrorReport CErrorReport::From(std::exception_ptr error)
{
    CErrorReport report;
    try
    {
        // A catch takes the first handler that matches, so the order below matters: CUsageError is
        // a std::runtime_error and would otherwise fall into the std::exception handler and lose
        // its exit code 2.
        std::rethrow_exception(error);
    }
    catch (const CUsageError& usage)
    {
        report = Usage(usage.what(), kUsageHint);
    }
    catch (const QVPackager::CHResultError& failed)
    {
        report.message = failed.what();
        report.hresult = failed.Code();
        report.detail = failed.Detail();
        report.hint = UntrustedCatalogHint(failed);
        TakeContext(report, failed);
    }
    catch (const QVCore::CException& failed)
    {
        report.message = QVCore::CString::ToMultiByte(failed.GetMessage());
        TakeContext(report, failed);
    }
    catch (const std::exception& failed)
    {
        report.message = failed.what();
        TakeContext(report, failed);
    }
    catch (...)
    {
        report.message = "an unknown error";
    }
    return report;
}

CErrorReport CErrorReport::Usage(std::string message, std::string hint)
{
    CErrorReport report;
    report.message = std::move(message);
    report.hint = std::move(hint);
    report.usage = true;
    return report;
}

int CErrorReport::ExitCode() const noexcept
{
    return usage ? kExitUsage : kExitFailed;
}

nlohmann::json CErrorReport::Json() const
{
    nlohmann::json error{{"message", message}};
    if (hresult)
    {
        char code[16];
        // Eight upper-case hex digits after 0x, such as 0x800710DD: ten characters and the NUL fit
        // the buffer.
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(*hresult));
        error["hresult"] = code;
        if (const char* text = QVPackager::HResultText(*hresult))
        {
            error["text"] = text;
        }
    }
    if (!detail.empty())
    {
        error["detail"] = detail;
    }
    if (!file.empty())
    {
        error["file"] = file;
    }
    if (!jsonPath.empty())
    {
        error["jsonPath"] = jsonPath;
    }
    if (usage)
    {
        error["usage"] = true;
    }
    return error;
}

void CErrorReport::PrintText(std::ostream& out) const
{
    out << "qvpkg: " << message << "\n";
    if (!detail.empty())
    {
        out << "qvpkg:   " << detail << "\n";
    }
    if (!hint.empty())
    {
        out << hint << "\n";
    }
}

int ReportFailure(const CErrorReport& report, bool json)
{
    // The text goes to standard error even with --json, so standard output holds only the JSON
    // document.
    report.PrintText(std::cerr);
    if (json)
    {
        PrintJson(nlohmann::json{{"error", report.Json()}});
    }
    return report.ExitCode();
}

} // namespace qvpkg
