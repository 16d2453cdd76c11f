#pragma once

#include "CPackagerSession.h"
#include "Inspect.h"

#include <string>
#include <vector>

namespace qvpkg
{

// Exit codes of every command.
enum EExit : int
{
    kExitOk = 0,
    kExitFailed = 1,           // an operation failed; the message names the file and the HRESULT
    kExitUsage = 2,            // the command line is wrong
    kExitInvalidSignature = 3, // check-signature: at least one file's signature is not valid
    kExitNotVerified = 3,      // inspect: parts outside the signature's digests, or entries of one name
};

// Settings every command shares.
struct CCommon
{
    bool json = false;
    bool quiet = false;
    std::uint32_t traceLevel = 0;
    std::string traceLog;
};

// What the commands that initialise a packager are given besides the common settings.
struct CCatalogArguments
{
    std::string catalog;
    std::vector<std::string> customFiles;
    std::string vendorFiles;
    std::string supportFiles;
    bool verifySupportFiles = false;
    std::string deploymentId; // empty: a fresh one
};

struct CBuildArguments
{
    std::string request; // one request ...
    std::string out;
    std::string requests; // ... or a folder of them
    std::string outDir;
    std::string shard;
    unsigned jobs = 1; // threads building packages of --requests, each with its own packager
};

int RunPatches(const CCommon& common, const CCatalogArguments& catalog,
               const std::vector<std::string>& patches);
int RunBuild(const CCommon& common, const CCatalogArguments& catalog, const CBuildArguments& build);
int RunCheckSignature(const CCommon& common, const CCatalogArguments& catalog, const std::string& patch,
                      const std::vector<std::string>& files);
int RunExtractInterpreter(const CCommon& common, const std::string& catalog, const std::string& folder);
int RunInspect(const CCommon& common, const CInspectOptions& options, const std::string& part);

// How `catalog make` and `catalog synth` sign what they write; no certificate: unsigned.
struct CCatalogSigning
{
    std::string certificate;
    std::string key;
    std::string form = "p7s"; // or "bin", a raw RSA signature
    // One deployer core placed under all three architectures, instead of the description's.
    std::string deployerCore;
};

int RunCatalogMake(const CCommon& common, const std::string& description, const std::string& out,
                   const CCatalogSigning& signing);
int RunCatalogSynth(const CCommon& common, std::size_t patches, const std::string& out,
                    const CCatalogSigning& signing);

// Raised for a command line that parses but cannot be used (exit code 2).
class CUsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace qvpkg
