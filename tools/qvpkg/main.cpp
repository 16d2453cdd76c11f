// qvpkg: drives the packager library from the command line, as a console would: lists a catalog's
// patches, builds deployment packages from JSON request files (one, or a shard of a folder of them),
// checks vendor files' signatures, extracts the deploy interpreter and inspects packages.

#include "Commands.h"
#include "ErrorReport.h"
#include "JsonOutput.h"

#include <CLI/CLI.hpp>

#include <nlohmann/json.hpp>

#include <iostream>
#include <string_view>

namespace
{

// The same catalog object is filled by every command that calls this; that is sound because the
// parser accepts at most one command.
void AddCatalogOptions(CLI::App& command, qvpkg::CCatalogArguments& catalog)
{
    command.add_option("--catalog", catalog.catalog, "the patch catalog (an OPC package)")->required();
    command.add_option("--custom", catalog.customFiles, "a custom patch file; may be repeated");
    command.add_option("--vendor-files", catalog.vendorFiles, "folder of the vendor patch files");
    command.add_option("--support-files", catalog.supportFiles, "folder of the support files");
    command.add_flag("--verify-support-files", catalog.verifySupportFiles, "check the list of support files");
    command.add_option("--deployment-id", catalog.deploymentId,
                       "GUID of this deployment (default: a fresh one)");
}

// Whether --json is among the arguments (before a "--" that ends the options).
bool JsonAsked(int argc, char** argv)
{
    // Scans the raw arguments from index 1, because argv[0] is the program. It matches only the
    // exact word, so "--json=true" is not seen.
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i)
    {
        if (std::string_view(argv[i]) == "--json")
        {
            return true;
        }
    }
    return false;
}

// The commands as the parser knows them, so that the list cannot miss one.
std::string CommandNames(CLI::App& app)
{
    // A filter that accepts everything returns every registered command in the order it was added,
    // not only the ones that were parsed.
    const std::vector<CLI::App*> commands = app.get_subcommands([](CLI::App*) { return true; });
    std::string names;
    for (std::size_t i = 0; i < commands.size(); ++i)
    {
        // With patches, build and inspect this gives "patches, build or inspect". With two
        // commands it gives "a or b", and with one, just its name.
        names += (i == 0 ? "" : i + 1 == commands.size() ? " or " : ", ") + commands[i]->get_name();
    }
    return names;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace qvpkg;
    CLI::App app{"qvpkg: prepares patch deployment packages with the QVPackager library.\n"
                 "Exit codes: 0 done, 1 an operation failed (the message gives the HRESULT and its text), "
                 "2 usage, 3 a checked signature is not valid or an inspected package is not wholly covered "
                 "by its signature, 130 or 143 a build stopped by SIGINT or SIGTERM."};
    // Optional to the parser, so that a misspelt command is named rather than reported missing.
    app.require_subcommand(0, 1);
    // Options are spelt "--name" everywhere: on Windows too, a name starting with "/" is a file, not an
    // option.
    app.allow_windows_style_options(false);
    app.set_help_all_flag("--help-all", "help for every command");
    app.set_version_flag("--version", "qvpkg " QVPKG_VERSION);
    // These options belong to the top-level app; fallthrough below lets them also follow the
    // command name, as in "qvpkg build --json".
    CCommon common;
    app.add_option(
        "--trace-level", common.traceLevel,
        "switch mask of the packager's trace: 1 critical, 2 error, 4 warning, 8 information, 16 verbose, "
        "256 start, 512 stop; 0 = off");
    app.add_option("--trace-log", common.traceLog, "the packager's trace log (default QVPackager.log)");
    app.add_flag("--json", common.json,
                 "print the result as JSON, for scripts; a failure as {\"error\": {\"message\", ...}}");
    app.add_flag("-q,--quiet", common.quiet, "print nothing but errors");
    app.fallthrough();

    // One catalog argument set is shared by patches, build and check-signature, since only one of
    // them runs.
    CCatalogArguments catalog;
    std::vector<std::string> patches;
    auto* patchesCommand =
        app.add_subcommand("patches", "list the installable, uninstallable and unresolved patches");
    AddCatalogOptions(*patchesCommand, catalog);
    patchesCommand->add_option("--patch", patches, "KEY:REGION of a patch to load; may be repeated")
        ->required();

    CBuildArguments build;
    auto* buildCommand = app.add_subcommand("build", "build deployment packages from JSON request files");
    AddCatalogOptions(*buildCommand, catalog);
    buildCommand->add_option("--request", build.request, "one request file");
    buildCommand->add_option("--out", build.out, "the package to write for --request");
    buildCommand->add_option("--requests", build.requests,
                             "a folder of request files (*.json in any case, hidden files skipped)");
    buildCommand->add_option("--out-dir", build.outDir,
                             "where --requests packages go, one NAME.zip per NAME.json");
    buildCommand->add_option("--shard", build.shard, "I/N: build only the I-th of N shards of --requests");
    // capture_default_str shows the initial value of build.jobs in the help text. The range check
    // makes the parse itself reject 0 or 65, which exits with the usage code.
    buildCommand
        ->add_option("--jobs", build.jobs,
                     "N: build --requests packages on N threads (1 to 64), each with its own packager")
        ->capture_default_str()
        ->check(CLI::Range(1u, 64u));

    std::string signaturePatch;
    std::vector<std::string> signatureFiles;
    auto* checkCommand =
        app.add_subcommand("check-signature", "check vendor patch files' signatures for a patch");
    AddCatalogOptions(*checkCommand, catalog);
    checkCommand->add_option("--patch", signaturePatch, "KEY:REGION of the patch")->required();
    checkCommand->add_option("files", signatureFiles, "the vendor patch files")->required();

    std::string interpreterCatalog, interpreterFolder;
    auto* extractCommand =
        app.add_subcommand("extract-interpreter", "write the deploy interpreter out of a catalog");
    extractCommand->add_option("--catalog", interpreterCatalog, "the patch catalog")->required();
    extractCommand->add_option("--to", interpreterFolder, "the folder to write it into")->required();

    CInspectOptions inspect;
    std::string inspectPart;
    auto* inspectCommand = app.add_subcommand("inspect", "report on a deployment package or catalog");
    inspectCommand->add_option("package", inspect.package, "the package or catalog")->required();
    inspectCommand->add_option("--part", inspectPart, "print this part, decoded");
    inspectCommand->add_flag("--tables", inspect.tables, "print every obfuscated table, decoded, as XML");
    inspectCommand->add_option("--extract", inspect.extractDir,
                               "write every part as a file under this folder");

    auto* catalogCommand =
        app.add_subcommand("catalog", "write test and lab catalogs (the packager never signs)");
    // Passing 1 requires exactly one nested command, so a bare "catalog" fails to parse and never
    // reaches the dispatch below.
    catalogCommand->require_subcommand(1);
    CCatalogSigning signing;
    std::string catalogOut, description;
    std::size_t synthPatches = 0;
    // Captures by reference, so make and synth write into the same catalogOut and signing objects,
    // and only the parsed one matters.
    auto addCatalogOutput = [&](CLI::App& command)
    {
        command.add_option("--out", catalogOut, "the catalog to write")->required();
        command.add_option("--sign-cert", signing.certificate, "PEM certificate of the signer");
        command.add_option("--sign-key", signing.key, "PEM private key of the signer");
        command.add_option("--sig", signing.form, "signature form: p7s (PKCS #7, default) or bin (raw RSA)");
        command.add_option("--deployer-core", signing.deployerCore,
                           "deployer core library for all three architectures");
    };
    auto* makeCommand = catalogCommand->add_subcommand("make", "write a catalog from a JSON description");
    makeCommand->add_option("description", description, "the catalog description (JSON)")->required();
    addCatalogOutput(*makeCommand);
    auto* synthCommand = catalogCommand->add_subcommand("synth", "write a synthetic catalog of N patches");
    synthCommand->add_option("--patches", synthPatches, "how many patches")->required();
    addCatalogOutput(*synthCommand);

    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::ParseError& error)
    {
        // The parse that failed may not have set --json: the command line says whether it is there.
        const bool json = error.get_exit_code() != 0 && JsonAsked(argc, argv);
        if (!json)
        {
            // app.exit prints the help or the error and returns its code. Any nonzero code becomes
            // kExitUsage, so scripts see 2 for every parse failure.
            return app.exit(error) == 0 ? kExitOk : kExitUsage;
        }
        // The parser's own message still goes to stderr before the JSON report is printed.
        app.exit(error, std::cerr, std::cerr);
        PrintJson(nlohmann::json{{"error", CErrorReport::Usage(error.what()).Json()}});
        return kExitUsage;
    }
    // Without arguments, get_subcommands lists only the commands that were parsed, so it is empty
    // when none was named.
    if (app.get_subcommands().empty())
    {
        return ReportFailure(
            CErrorReport::Usage("a command is required: " + CommandNames(app), "(run qvpkg --help for more)"),
            common.json);
    }

    try
    {
        // A command converts to true only when it was parsed. The nested make and synth commands
        // are tested rather than catalog itself.
        if (*patchesCommand)
        {
            return RunPatches(common, catalog, patches);
        }
        if (*buildCommand)
        {
            return RunBuild(common, catalog, build);
        }
        if (*checkCommand)
        {
            return RunCheckSignature(common, catalog, signaturePatch, signatureFiles);
        }
        if (*extractCommand)
        {
            return RunExtractInterpreter(common, interpreterCatalog, interpreterFolder);
        }
        if (*makeCommand)
        {
            return RunCatalogMake(common, description, catalogOut, signing);
        }
        if (*synthCommand)
        {
            return RunCatalogSynth(common, synthPatches, catalogOut, signing);
        }
        // Reached only for inspect: a parsed catalog command always brings make or synth, and an
        // empty command list has already returned.
        return RunInspect(common, inspect, inspectPart);
    }
    catch (...)
    {
        // Any exception, standard or not, becomes one failure report, printed as JSON when --json
        // was set.
        return ReportFailure(CErrorReport::From(std::current_exception()), common.json);
    }
}
