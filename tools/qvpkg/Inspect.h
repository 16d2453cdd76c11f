#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace qvpkg
{

struct CInspectOptions
{
    std::string package;
    bool tables = false;    // every obfuscated table, decoded, as XML text
    std::string extractDir; // write every part under this folder
};

// Opens a deployment package or catalog read-only and reports on it: container version and date,
// the signature (signer, whether it verifies, whether the signer chains to a trusted root), each
// part with its content type and sizes, and the deployment options, summarised as path = value.
// Every digest the package lists is checked; a mismatch fails the inspection. "digests" is
// "verified" only when those digests cover every part ("uncoveredParts" lists the others; the
// content types and the signature parts need none) and no name is shared by several archive entries
// ("duplicateEntries": other zip tools may read another copy than this program); else "incomplete".
// Throws std::runtime_error (or QVCore::CException) with the reason.
nlohmann::json Inspect(const CInspectOptions& options);

// Whether an Inspect report vouches for the whole package.
bool IsVerified(const nlohmann::json& report);

// One part's content, decoded when it is an obfuscated table.
std::string ReadPart(const std::string& package, const std::string& partName);

// Prints the report of Inspect for a person.
void PrintInspection(const nlohmann::json& report);

} // namespace qvpkg
