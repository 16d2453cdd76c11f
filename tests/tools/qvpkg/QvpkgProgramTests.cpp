// The built qvpkg program, run as a user runs it: exit codes, messages and the inspect command on
// packages made here with the OPC code.
#include "Opc/COpc.h"
#include "Opc/CVersionedContainer.h"
#include "QVCore/CString.h"
#include "QVCore/IO/Compression/CZipArchive.h"
#include "QVPackager.hpp"

#include "QVCatalogAuthoring/CCatalogWriter.h"
#include "support/FixtureModules.h"
#include "support/Opc/RewritePackageEntry.h"
#include "support/Packager/SmallCatalog.h"
#include "support/ScopedEnvironment.h"
#include "support/Shell.h"
#include "support/TestPaths.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>

namespace
{

using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// The outcome of one finished qvpkg run: exitCode is the process's exit status, or the negated
// signal number when a signal ended it (a SIGTERM ends as -15); out and err hold the whole text
// written to standard output and standard error.
struct CRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Reads the whole file as bytes into a string. A file that cannot be opened gives an empty string
// rather than an error, so a missing capture file shows up as empty output.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A qvpkg process under way, standard output and error captured through files.
class CQvpkgProcess
{
public:
    // Forks at once and returns in the parent without waiting. The child sends its standard output
    // and error to two files in the object's own temporary folder and then replaces itself with
    // the built program. Wait, Running or the destructor must reap the child.
    explicit CQvpkgProcess(const std::vector<std::string>& args)
        : outPath_(capture_.Path() / "out"), errPath_(capture_.Path() / "err")
    {
        pid_ = fork();
        if (pid_ == 0)
        {
            // Opened in the child only, so the parent never holds these descriptors. O_TRUNC
            // empties any earlier content.
            const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // After dup2, descriptors 1 and 2 of the child refer to the capture files, and the
            // program started by execv inherits them.
            dup2(out, 1);
            dup2(err, 2);
            // argv[0] is the program's path, as a shell would pass it. The const_cast is needed
            // because execv takes char* const[]. The pointers into `args` stay valid because the
            // child's copy of that vector lives until execv replaces the process.
            std::vector<char*> argv{const_cast<char*>(QVPKG_PATH)};
            for (const auto& arg : args)
            {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            // execv requires the argument array to end with a null pointer.
            argv.push_back(nullptr);
            execv(QVPKG_PATH, argv.data());
            // Reached only if execv failed. _exit, not exit, keeps the forked copy of the test
            // process from running atexit handlers or flushing stdio buffers it inherited. 127 is
            // the exit code a shell gives for a command it could not run.
            _exit(127);
        }
    }
    // Not copyable: two objects would kill and wait on one pid, and both would own one capture
    // folder.
    CQvpkgProcess(const CQvpkgProcess&) = delete;
    CQvpkgProcess& operator=(const CQvpkgProcess&) = delete;
    // A child not yet reaped, for instance after a failed ASSERT in a test, is killed and reaped
    // here, so no qvpkg process or zombie outlives the object. The capture folder is then removed
    // with the members.
    ~CQvpkgProcess()
    {
        if (status_ < 0)
        {
            kill(pid_, SIGKILL);
            Wait();
        }
    }

    pid_t Pid() const { return pid_; }
    // Polls without blocking. waitpid returns 0 while the child runs; status_ is then put back to
    // -1 so that it still means "not reaped". Once the child has ended, waitpid stores its real
    // status, which is never negative, and this and later calls return false.
    bool Running()
    {
        return status_ < 0 && waitpid(pid_, &status_, WNOHANG) == 0 ? (status_ = -1, true) : false;
    }
    // The exit code, or -signal when a signal ended the process.
    CRun Wait()
    {
        // Blocks only if Running has not already reaped the child; a second waitpid on a reaped
        // pid would fail.
        if (status_ < 0)
        {
            waitpid(pid_, &status_, 0);
        }
        // Decodes the wait status. A normal exit with code 3 gives 3; a process ended by SIGINT
        // gives -2. The files are read only after the child has ended, so they hold all of its
        // output.
        const int code = WIFEXITED(status_) ? WEXITSTATUS(status_) : -WTERMSIG(status_);
        return {code, ReadFile(outPath_), ReadFile(errPath_)};
    }

private:
    // Declared before outPath_ and errPath_ because their initialisers call capture_.Path(), and
    // members are initialised in declaration order.
    QVTest::CTempDir capture_;
    std::filesystem::path outPath_, errPath_;
    pid_t pid_ = -1;
    // -1 means "not yet reaped"; a status stored by waitpid is zero or positive.
    int status_ = -1;
};

// Runs qvpkg with `args` to its end.
CRun Qvpkg(const std::vector<std::string>& args)
{
    // The temporary object is destroyed after Wait has reaped the child, so its destructor kills
    // nothing. The output is copied into CRun before the capture folder goes.
    return CQvpkgProcess(args).Wait();
}

// The characters of `text` as bytes, with no terminating zero.
Bytes Text(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// The OPC and zip code take UTF-16 paths, so the narrow path string is converted.
std::u16string Wide(const std::filesystem::path& path)
{
    return QVCore::CString::ToWideChar(path.string());
}

// Two server elements carry the same attribute, so inspect must number the repeat: the inspect
// test expects "server@name" to be A and "server@name#2" to be B.
const std::string kOptionsXml = "<?xml version=\"1.0\" standalone=\"yes\"?><coreDeploymentOptions>"
                                "<flags reboot=\"true\"/><msiOptions>REBOOT=R</msiOptions>"
                                "<server name=\"A\"/><server name=\"B\"/></coreDeploymentOptions>";
// Content of the table part. inspect must give it back byte for byte, while the size stored in the
// archive differs from this length.
const std::string kTable = "<urls><url id=\"1\">http://example.test/a</url></urls>";

// A small deployment-like package: a plain part, an options part and an obfuscated table.
std::filesystem::path MakePackage(const std::filesystem::path& folder)
{
    const auto path = folder / "machine.zip";
    Opc::CVersionedContainer package(Wide(path), nullptr, false, true, QVCore::CVersion(9, 4, 0, 0));
    package.AddPart(u"machineManifest.xml", Text("<machine name=\"WS-0001\"/>"), true);
    package.AddPart(u"coreDeploymentOptions.xml", Text(kOptionsXml), true);
    package.AddPart(u"deployment/urls.obf", Text(kTable), true, Bytes(16, 1), Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    package.WriteSignaturePart();
    package.Close();
    // Returned only after WriteSignaturePart and Close, so the archive on disk has its digests and
    // relationships when qvpkg reads it. The inspect test still expects signature.present to be
    // false for it.
    return path;
}

TEST(QvpkgProgramTests, UsageErrorsExitWithTwoAndSayWhatIsWrong)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* message;
    };
    // Each case pairs arguments with a fragment of the expected error. The --jobs bounds are 1 to
    // 64 inclusive, so 0 and 65 fall just outside them. "0/2" is a well-formed shard and fails
    // only for the missing --deployment-id, while "2/2" fails as a shard because the index must be
    // below N.
    const Case cases[] = {
        {{},
         "a command is required: patches, build, check-signature, extract-interpreter, inspect or catalog"},
        {{"frobnicate"}, "frobnicate"},
        {{"patches", "--patch", "id:1:1"}, "--catalog is required"},
        {{"patches", "--catalog", "c.zip", "--patch", "id:1"}, "\"id:1\" is not KEY:REGION"},
        {{"build", "--catalog", "c.zip"}, "give either --request FILE with --out PACKAGE"},
        {{"build", "--catalog", "c.zip", "--request", "r.json"}, "needs --out PACKAGE"},
        {{"build", "--catalog", "c.zip", "--requests", "d", "--out-dir", "o", "--shard", "0/2"},
         "--shard needs --deployment-id"},
        {{"build", "--catalog", "c.zip", "--requests", "d", "--out-dir", "o", "--shard", "2/2",
          "--deployment-id", "11111111-2222-3333-4444-555555555555"},
         "is not I/N"},
        {{"build", "--catalog", "c.zip", "--requests", "d", "--out-dir", "o", "--jobs", "0"},
         "--jobs: Value 0 not in range 1 to 64"},
        {{"build", "--catalog", "c.zip", "--requests", "d", "--out-dir", "o", "--jobs", "65"},
         "--jobs: Value 65 not in range 1 to 64"},
        {{"build", "--catalog", "c.zip", "--requests", "d", "--out-dir", "o", "--jobs", "two"}, "--jobs"},
        {{"patches", "--catalog", "c.zip", "--patch", "id:1:1", "--deployment-id", "x"}, "is not a GUID"},
        {{"--trace-level", "many", "inspect", "p.zip"}, "--trace-level"},
    };
    for (const auto& c : cases)
    {
        const CRun run = Qvpkg(c.args);
        // Every usage error, whatever its cause, exits with 2.
        EXPECT_EQ(run.exitCode, 2) << c.message << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Standard output may carry usage help but nothing else.
        EXPECT_TRUE(run.out.empty() || run.out.find("Usage") != std::string::npos) << run.out;
    }
}

// A file that cannot be judged fails the command with its reason (exit 1), not a verdict of "not
// valid" (exit 3), and before the catalog is read (it does not exist here).
TEST(QvpkgProgramTests, CheckSignatureRefusesFilesThatCannotBeJudged)
{
    QVTest::CTempDir dir;
    const auto fifo = dir.Path() / "fifo";
    // A FIFO exists but is not a regular file. Opened for reading, it would wait for a writer, so
    // the test needs it refused by its type without being read.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const struct
    {
        std::filesystem::path file;
        const char* reason;
    } cases[] = {
        {dir.Path() / "missing.exe", "no such file"},
        {dir.Path(), "not a regular file"},
        {fifo, "not a regular file"},
    };
    for (const auto& c : cases)
    {
        // The catalog none.zip does not exist. Reaching it would give a different message, so the
        // expected "file: reason" line shows the file was checked first.
        const CRun run = Qvpkg({"check-signature", "--catalog", (dir.Path() / "none.zip").string(), "--patch",
                                "id:1:1033", c.file.string()});
        EXPECT_EQ(run.exitCode, 1) << c.file << "\n" << run.err;
        EXPECT_NE(run.err.find(c.file.string() + ": " + c.reason), std::string::npos) << run.err;
    }
}

TEST(QvpkgProgramTests, AFailedCallPrintsThePackagersMessageAndHowRootsAreTrusted)
{
    // The shared test PKI supplies the signer, the CA and an unrelated certificate used below.
    const auto& pki = QVTest::CTestPki::Shared();
    QVTest::CTempDir dir;
    const std::string missing = (dir.Path() / "missing.zip").string();
    const std::string random = (dir.Path() / "random.zip").string();
    // 3000 copies of one byte: a file that exists but is no zip archive.
    std::ofstream(random, std::ios::binary) << std::string(3000, '\x5A');
    const std::string untrusted = (dir.Path() / "untrusted.zip").string();
    QVTest::SSmallCatalog::Write(untrusted, true);
    // The trusted roots are only the unrelated certificate, so the catalog's signer chains to none
    // of them. Forked children inherit this environment, and the variable is restored when `roots`
    // is destroyed.
    QVTest::CScopedEnvironment roots("QV_TRUSTED_ROOTS",
                                     pki.WriteBundle("other.pem", {&pki.Unrelated()}).string());

    // All four failures share this HRESULT line; only the library's detail line and the hint
    // differ.
    const std::string invalid = ": 0x800710DD (The operation identifier is not valid.)\n";
    // The hint is expected only after a certificate validation failure; the coreless catalog below
    // checks that it is absent otherwise.
    const std::string hint =
        "qvpkg:   the catalog's signer does not chain to a trusted root; roots are trusted "
        "through the setting QV_TRUSTED_ROOTS (README.md, \"Settings read from the "
        "environment\")\n";
    auto patches = [](const std::string& catalog)
    {
        return std::vector<std::string>{"patches", "--catalog", catalog, "--patch", "id:1:1033"};
    };
    const struct
    {
        const char* what;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"missing catalog", patches(missing),
         "qvpkg: Initialize with the catalog " + missing + invalid +
             "qvpkg:   QVPackager::CPackager::Initialize invalid operation: Catalog file '" + missing +
             "' not found.\n"},
        {"not a zip archive", patches(random),
         "qvpkg: Initialize with the catalog " + random + invalid +
             "qvpkg:   QVPackager::CPackager::Initialize invalid operation: Invalid ZIP archive\n"},
        {"untrusted signer", patches(untrusted),
         "qvpkg: Initialize with the catalog " + untrusted + invalid +
             "qvpkg:   QVPackager::CPackager::Initialize invalid operation: Signing certificate validation "
             "failed in '" +
             untrusted + "'.\n" + hint},
        {"untrusted signer, extracting",
         {"extract-interpreter", "--catalog", untrusted, "--to", (dir.Path() / "out").string()},
         "qvpkg: ExtractDeployInterpreter from " + untrusted + invalid +
             "qvpkg:   QVPackager::CPackager::ExtractDeployInterpreter invalid operation: Signing "
             "certificate "
             "validation failed in '" +
             untrusted + "'.\n" + hint},
    };
    for (const auto& c : cases)
    {
        const CRun run = Qvpkg(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.what;
        // Exact equality: any extra or missing line on standard error fails the case.
        EXPECT_EQ(run.err, c.err) << c.what;
    }

    // A catalog from a trusted signer that the library refuses with the same code for another reason
    // (it holds no deployer core) gets no hint.
    QVTest::CScopedEnvironment trusted("QV_TRUSTED_ROOTS",
                                       pki.WriteBundle("roots.pem", {&pki.Ca()}).string());
    // The small catalog's description with its deployer cores removed. Signed below by the signer
    // the CA vouches for, it passes certificate validation, so extraction fails for the missing
    // cores alone.
    auto description = QVTest::SSmallCatalog::Description();
    description.deployerCores.clear();
    const std::string coreless = (dir.Path() / "coreless.zip").string();
    QVCatalogAuthoring::CCatalogWriter::Write(coreless, description,
                                              QVCatalogAuthoring::ECatalogSignature::Pkcs7, &pki.Signer());
    const CRun run =
        Qvpkg({"extract-interpreter", "--catalog", coreless, "--to", (dir.Path() / "out").string()});
    EXPECT_EQ(run.exitCode, 1);
    // rfind(prefix, 0) can only match at position 0, so this is a starts-with check. The library's
    // reason after the prefix is not pinned down.
    EXPECT_EQ(
        run.err.rfind("qvpkg: ExtractDeployInterpreter from " + coreless + invalid +
                          "qvpkg:   QVPackager::CPackager::ExtractDeployInterpreter invalid operation: ",
                      0),
        0u)
        << run.err;
    EXPECT_EQ(run.err.find("QV_TRUSTED_ROOTS"), std::string::npos) << run.err;
}

TEST(QvpkgProgramTests, BuildRefusesAPackageFolderThatDoesNotExist)
{
    QVTest::CTempDir dir;
    const auto folder = dir.Path() / "missing";
    // The catalog and the request file do not exist either. The expected message names the --out
    // folder, so that folder is checked before anything else is read.
    const CRun run = Qvpkg({"build", "--catalog", (dir.Path() / "none.zip").string(), "--request",
                            (dir.Path() / "r.json").string(), "--out", (folder / "p.zip").string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(folder.string() + ": no such folder for --out"), std::string::npos) << run.err;
    // The failure creates nothing: the missing folder is not made on the way.
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(QvpkgProgramTests, VersionNamesTheProgramAndItsVersion)
{
    const CRun run = Qvpkg({"--version"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // QVPKG_VERSION is a string literal, joined to the others at compile time.
    EXPECT_EQ(run.out, "qvpkg " QVPKG_VERSION "\n");
}

TEST(QvpkgProgramTests, ABadRequestFileFailsBeforeTheCatalogIsOpenedAndNamesItsJsonPath)
{
    QVTest::CTempDir dir;
    // region is the string "1033" where an integer is expected.
    std::ofstream(dir.Path() / "r.json")
        << R"({"machine": "m", "patches": [{"patch": "id:1", "region": "1033"}]})";
    // The catalog is missing, so a message about the request shows the request was parsed and
    // refused before the catalog was opened.
    const CRun run = Qvpkg({"build", "--catalog", (dir.Path() / "missing.zip").string(), "--request",
                            (dir.Path() / "r.json").string(), "--out", (dir.Path() / "p.zip").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("r.json: $.patches[0].region: expected an integer"), std::string::npos) << run.err;
    // A refused request leaves no package behind.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "p.zip"));
}

TEST(QvpkgProgramTests, InspectListsPartsDecodesTablesAndSummarisesOptions)
{
    QVTest::CTempDir dir;
    const auto package = MakePackage(dir.Path());
    // --json stands before the command; --tables asks for the decoded content of table parts in
    // the report.
    const CRun run = Qvpkg({"--json", "inspect", "--tables", package.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // json::parse throws on anything but one JSON document, which fails the test, so standard
    // output must hold the report and nothing else.
    const json report = json::parse(run.out);
    EXPECT_EQ(report["containerVersion"], "9.4.0.0");
    EXPECT_EQ(report["digests"], "verified");
    EXPECT_EQ(report["signature"]["present"], false);
    // Keyed by part name, so the checks do not depend on the order in which parts are listed.
    std::map<std::string, json> parts;
    for (const auto& part : report["parts"])
    {
        parts[part["name"]] = part;
    }
    ASSERT_TRUE(parts.contains("deployment/urls.obf")) << report.dump();
    EXPECT_EQ(parts["deployment/urls.obf"]["obfuscated"], true);
    EXPECT_EQ(parts["deployment/urls.obf"]["size"], kTable.size());
    // storedSize is the part's size as stored in the archive; for this part it must differ from
    // the content's length.
    EXPECT_NE(parts["deployment/urls.obf"]["storedSize"], kTable.size());
    EXPECT_EQ(parts["deployment/urls.obf"]["contentType"], "application/qv.opaque+bin");
    EXPECT_EQ(parts["machineManifest.xml"]["obfuscated"], false);
    EXPECT_EQ(report["tables"]["deployment/urls.obf"], kTable);
    const json& options = report["options"]["coreDeploymentOptions.xml"];
    // An option's key is the element path joined by slashes, with "@attribute" for an attribute
    // value and "#n" for its n-th repeat.
    EXPECT_EQ(options["coreDeploymentOptions/flags@reboot"], "true");
    EXPECT_EQ(options["coreDeploymentOptions/msiOptions"], "REBOOT=R");
    EXPECT_EQ(options["coreDeploymentOptions/server@name"], "A");
    EXPECT_EQ(options["coreDeploymentOptions/server@name#2"], "B");

    // --part writes the part's decoded content, raw, to standard output. Exact equality shows no
    // newline or header is added.
    const CRun part = Qvpkg({"inspect", "--part", "deployment/urls.obf", package.string()});
    EXPECT_EQ(part.exitCode, 0) << part.err;
    EXPECT_EQ(part.out, kTable);

    const CRun text = Qvpkg({"inspect", package.string()});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("machineManifest.xml"), std::string::npos) << text.out;
    // In text mode each option is printed as "key = value".
    EXPECT_NE(text.out.find("coreDeploymentOptions/msiOptions = REBOOT=R"), std::string::npos) << text.out;
}

TEST(QvpkgProgramTests, InspectFailsOnAPartWhoseDigestNoLongerMatches)
{
    // The package relationships are listed too. Each part stays well-formed: one letter of an
    // attribute value changes case.
    const std::pair<const char16_t*, std::string> changes[] = {{u"machineManifest.xml", "name=\""},
                                                               {u"_rels/.rels", "Id=\""}};
    for (const auto& [part, before] : changes)
    {
        QVTest::CTempDir dir;
        const auto package = MakePackage(dir.Path());
        // The callback receives the entry's bytes and edits them in place before the archive is
        // rewritten.
        QVTest::RewritePackageEntry(Wide(package), part,
                                    [&before](Bytes& bytes)
                                    {
                                        const auto at = std::string(bytes.begin(), bytes.end()).find(before);
                                        // In a void lambda, ASSERT returns from the lambda only.
                                        // The bytes stay unchanged, and the checks below then
                                        // fail.
                                        ASSERT_NE(at, std::string::npos);
                                        bytes[at + before.size()] ^= 0x20;
                                    });
        const CRun run = Qvpkg({"inspect", package.string()});
        // A digest mismatch is a failure (exit 1), unlike the incomplete coverage of the next
        // test, which exits with 3.
        EXPECT_EQ(run.exitCode, 1) << QVCore::CString::ToMultiByte(part) << "\n" << run.out;
        EXPECT_NE(run.err.find("Computed hash does not match"), std::string::npos) << run.err;
    }
}

// Adds raw zip entries to an archive with Python, which, unlike this project's code, writes a
// second entry of a name that is already there.
void AppendEntries(const std::filesystem::path& archive, const std::vector<std::string>& names)
{
    // Mode 'a' appends entries to the existing archive. Warnings are silenced because Python's
    // zipfile warns when it writes a name that is already there.
    std::string program = "import warnings, zipfile\nwarnings.simplefilter('ignore')\n"
                          "with zipfile.ZipFile('" +
                          archive.string() + "', 'a') as z:\n";
    for (const auto& name : names)
    {
        // Each name gets the same short text. Names and the archive path are placed between single
        // quotes as they are.
        program += "    z.writestr('" + name + "', 'added after signing')\n";
    }
    // The script is written beside the archive, so the per-case temporary folder removes it too.
    const auto script = archive.parent_path() / "append.py";
    std::ofstream(script) << program;
    std::string output;
    // Shell returns the command's exit status; the captured output explains a failure. In this
    // void function the ASSERT ends only AppendEntries.
    ASSERT_EQ(0, QVTest::Shell("python3 '" + script.string() + "'", &output)) << output;
}

TEST(QvpkgProgramTests, InspectVouchesOnlyForPackagesWhoseDigestsCoverEveryPartOfOneName)
{
    struct Case
    {
        const char* what;
        std::function<std::filesystem::path(const std::filesystem::path&)> make;
        std::vector<std::string> uncovered;
        std::vector<std::string> duplicates;
    };
    const auto& pki = QVTest::CTestPki::Shared();
    // Builds a signed catalog in `folder`, in the given signature form. The names in `late` go
    // into tablesAddedAfterSigning, so those tables are left out of what the signature covers.
    auto catalog = [&pki](const std::filesystem::path& folder, QVCatalogAuthoring::ECatalogSignature form,
                          std::vector<std::u16string> late)
    {
        const auto path = folder / "catalog.zip";
        QVCatalogAuthoring::SCatalogDescription description = QVTest::SSmallCatalog::Description();
        description.tablesAddedAfterSigning = std::move(late);
        QVCatalogAuthoring::CCatalogWriter::Write(path, description, form, &pki.Signer());
        return path;
    };
    // A case expects qvpkg to report exactly the listed uncovered parts and duplicate entries; two
    // cases expect neither.
    const Case cases[] = {
        {"built package", [](const auto& folder) { return MakePackage(folder); }, {}, {}},
        {"catalog signed with PKCS #7",
         [&](const auto& folder)
         { return catalog(folder, QVCatalogAuthoring::ECatalogSignature::Pkcs7, {}); },
         {},
         {}},
        {"parts added after signing",
         [](const auto& folder)
         {
             const auto path = MakePackage(folder);
             AppendEntries(path, {"extra.xml", "deployment/late.dll"});
             return path;
         },
         {"deployment/late.dll", "extra.xml"},
         {}},
        {"table added after a raw RSA signature",
         [&](const auto& folder)
         { return catalog(folder, QVCatalogAuthoring::ECatalogSignature::RawRsa, {u"deployment/urls.obf"}); },
         {"deployment/urls.obf"},
         {}},
        {"second entries of listed names, in any case",
         [](const auto& folder)
         {
             const auto path = MakePackage(folder);
             AppendEntries(path, {"machineManifest.xml", "COREDEPLOYMENTOPTIONS.XML"});
             return path;
         },
         {},
         {"machineManifest.xml", "coreDeploymentOptions.xml", "COREDEPLOYMENTOPTIONS.XML"}},
    };
    for (const Case& c : cases)
    {
        QVTest::CTempDir dir;
        const auto package = c.make(dir.Path());
        // A package is vouched for only if no part is outside the digests and no name appears
        // twice.
        const bool whole = c.uncovered.empty() && c.duplicates.empty();
        const CRun run = Qvpkg({"--json", "inspect", package.string()});
        // Incomplete coverage is a verdict, exit 3, not a failure of the command.
        ASSERT_EQ(run.exitCode, whole ? 0 : 3) << c.what << "\n" << run.err;
        const json report = json::parse(run.out);
        EXPECT_EQ(report["digests"], whole ? "verified" : "incomplete") << c.what;
        // Equality of JSON arrays depends on order, so each list's order is checked too: extra.xml
        // was appended before deployment/late.dll, yet deployment/late.dll must come first.
        EXPECT_EQ(report["uncoveredParts"], json(c.uncovered)) << c.what;
        // Names are matched regardless of case. COREDEPLOYMENTOPTIONS.XML repeats
        // coreDeploymentOptions.xml, so both spellings are listed, while the appended
        // machineManifest.xml has the same spelling as the original and is listed once.
        EXPECT_EQ(report["duplicateEntries"], json(c.duplicates)) << c.what;

        const CRun text = Qvpkg({"inspect", package.string()});
        EXPECT_EQ(text.exitCode, run.exitCode) << c.what << "\n" << text.err;
        // The text report must say NOT VERIFIED exactly when the JSON report says incomplete.
        EXPECT_EQ(text.out.find("NOT VERIFIED") != std::string::npos, !whole) << c.what << "\n" << text.out;
        for (const auto& name : c.uncovered)
        {
            // Each offending name is expected on a line of its own, indented by six spaces.
            EXPECT_NE(text.out.find("      " + name + "\n"), std::string::npos) << c.what << "\n" << text.out;
        }
        for (const auto& name : c.duplicates)
        {
            EXPECT_NE(text.out.find("      " + name + "\n"), std::string::npos) << c.what << "\n" << text.out;
        }
    }
}

TEST(QvpkgProgramTests, ExtractWritesPartsUnderTheFolderAndRefusesNamesThatLeaveIt)
{
    QVTest::CTempDir dir;
    const auto package = MakePackage(dir.Path());
    const auto out = dir.Path() / "out";
    // -q comes before the command; the exit code alone must show success.
    CRun run = Qvpkg({"-q", "inspect", "--extract", out.string(), package.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(out / "deployment" / "urls.obf"), kTable);
    EXPECT_EQ(ReadFile(out / "coreDeploymentOptions.xml"), kOptionsXml);

    // Both names climb out of the target folder. "a/../../escaped.txt" goes into a and then up
    // twice, ending one level above the target, at dir/escaped.txt, the same place as
    // "../escaped.txt".
    for (const char16_t* hostile : {u"../escaped.txt", u"a/../../escaped.txt"})
    {
        const auto bad = dir.Path() / "hostile.zip";
        // overwrite_existing because the second pass reuses the copy made by the first.
        std::filesystem::copy_file(package, bad, std::filesystem::copy_options::overwrite_existing);
        {
            // A raw archive entry: the OPC code would never write such a name itself.
            QVCore::IO::Compression::CZipArchive archive(Wide(bad).c_str(),
                                                         QVCore::IO::Compression::ZipArchiveMode::Update);
            archive.AddEntry(hostile, "x", 1, false);
            archive.Commit();
        }
        const auto target = dir.Path() / "hostile-out";
        run = Qvpkg({"inspect", "--extract", target.string(), bad.string()});
        EXPECT_EQ(run.exitCode, 1) << run.out;
        // The refusal is a failure, exit 1, with its reason on standard error.
        EXPECT_NE(run.err.find("refusing to extract the part"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "escaped.txt"));
        // The target folder must not exist at all, so the names are refused before any part is
        // written, not only when the bad entry is reached.
        EXPECT_FALSE(std::filesystem::exists(target)) << "something was written";
    }
}

} // namespace

namespace
{

TEST(QvpkgProgramTests, CatalogMakeWritesTheDescribedTablesAndSignsWhenAsked)
{
    QVTest::CTempDir dir;
    const auto& pki = QVTest::CTestPki::Shared();
    const auto catalog = dir.Path() / "catalog.zip";
    const auto description = QVTest::SourceDir() / "samples/catalog/catalog.json";
    // Makes a signed catalog from the sample description, with the test signer's certificate and
    // key files.
    CRun run = Qvpkg({"catalog", "make", description.string(), "--out", catalog.string(), "--sign-cert",
                      pki.Signer().certificatePem.string(), "--sign-key", pki.Signer().keyPem.string(),
                      "--sig", "bin"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    run = Qvpkg({"--json", "inspect", catalog.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json report = json::parse(run.out);
    // The catalog is a versioned container; inspect must read its version, its signature and its
    // signer.
    EXPECT_EQ(report["containerVersion"], "9.4.1.0");
    EXPECT_EQ(report["signature"]["valid"], true) << report["signature"].dump();
    EXPECT_NE(report["signature"]["signer"].get<std::string>().find("QV Test Signer"), std::string::npos);

    // The table is read back decoded, and the expected attributes must be found in it.
    run = Qvpkg({"inspect", "--part", "deployment/patchDeployments.obf", catalog.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* expected : {"uid=\"6f1c2a10-3b4d-4e5f-8a9b-0c1d2e3f4a02\"", "baseFileName=\"sp17.exe\"",
                                 "id=\"5001\"", "urlId=\"3\""})
    {
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
    }

    // A signing key that is not the certificate's, and a description with a misspelt key: nothing written.
    const auto refused = dir.Path() / "refused.zip";
    // The unrelated certificate's key with the signer's certificate: qvpkg must notice the pair
    // does not match.
    run = Qvpkg({"catalog", "make", description.string(), "--out", refused.string(), "--sign-cert",
                 pki.Signer().certificatePem.string(), "--sign-key", pki.Unrelated().keyPem.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("does not belong to the certificate"), std::string::npos) << run.err;
    // "vendr" is a misspelt key, and the description parser must refuse it with its JSON path.
    std::ofstream(dir.Path() / "bad.json")
        << R"({"patches": [{"key": "id:1", "baseFileName": "a.exe", "vendr": 1}]})";
    run = Qvpkg({"catalog", "make", (dir.Path() / "bad.json").string(), "--out", refused.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("bad.json: $.patches[0].vendr: unknown key"), std::string::npos) << run.err;
    // Neither refusal leaves a catalog behind.
    EXPECT_FALSE(std::filesystem::exists(refused));
}

// Every package build asks the deployer core for its version: a library without one is refused before
// a catalog is written, and one with it is carried under the three names byte for byte.
TEST(QvpkgProgramTests, CatalogMakeTakesOnlyADeployerCoreWithAVersion)
{
    QVTest::CTempDir dir;
    const auto description = QVTest::SourceDir() / "samples/catalog/catalog.json";
    const auto catalog = dir.Path() / "catalog.zip";
    const auto plain = QVTest::PlainFixtureModule();
    const auto versioned = QVTest::VersionedFixtureModule();
    // Neither the plain fixture module nor the JSON description has a version resource, so each is
    // refused as a deployer core.
    for (const auto& notACore : {plain, description})
    {
        CRun run = Qvpkg({"catalog", "make", description.string(), "--out", catalog.string(),
                          "--deployer-core", notACore.string()});
        EXPECT_EQ(run.exitCode, 1) << notACore;
        EXPECT_NE(run.err.find(notACore.string() + ": has no version resource"), std::string::npos)
            << run.err;
        // The check comes before the catalog is written: no file exists afterwards.
        EXPECT_FALSE(std::filesystem::exists(catalog)) << notACore;
    }

    CRun run = Qvpkg({"catalog", "make", description.string(), "--out", catalog.string(), "--deployer-core",
                      versioned.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = Qvpkg(
        {"extract-interpreter", "--catalog", catalog.string(), "--to", (dir.Path() / "cores").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Each of the three extracted files must equal the given module's bytes exactly.
    for (const char* name : {"QVDeployerCore.dll", "QVDeployerCore64.dll", "QVDeployerCoreArm64.dll"})
    {
        EXPECT_EQ(QVTest::ReadFileBytes(dir.Path() / "cores" / name), QVTest::ReadFileBytes(versioned))
            << name;
    }
}

} // namespace

namespace
{

// With --json, a failing command prints one error document on standard output, with the exit code
// it has without --json and the message it prints on standard error.
TEST(QvpkgProgramTests, JsonFailuresPrintOneErrorDocument)
{
    QVTest::CTempDir dir;
    const std::string missing = (dir.Path() / "missing.zip").string();
    const std::string request = (dir.Path() / "r.json").string();
    std::ofstream(request) << R"({"machine": "m", "patches": [{"patch": "id:1", "region": "1033"}]})";
    const std::string noFolder = (dir.Path() / "no-folder").string();
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        const char* message; // the start of the error's message
        json fields;         // other fields the error object must have, with their values
    };
    // The first five cases are usage errors: exit 2 and usage true. The rest fail while running
    // with exit 1, and each expects only the fields listed. An empty message matches any start,
    // because every string starts with "".
    const Case cases[] = {
        {{"--json", "patches", "--patch", "id:1:1"}, 2, "--catalog is required", {{"usage", true}}},
        {{"frobnicate", "--json"},
         2,
         "The following argument was not expected: frobnicate",
         {{"usage", true}}},
        {{"--json", "--trace-level", "many", "inspect", "p.zip"}, 2, "Could not convert", {{"usage", true}}},
        {{"--json"}, 2, "a command is required", {{"usage", true}}},
        {{"--json", "patches", "--catalog", missing, "--patch", "id:1"},
         2,
         "--patch: \"id:1\" is not KEY:REGION",
         {{"usage", true}}},
        {{"--json", "patches", "--catalog", missing, "--patch", "id:1:1"},
         1,
         "Initialize with the catalog",
         {{"hresult", "0x800710DD"},
          {"text", "The operation identifier is not valid."},
          {"detail",
           "QVPackager::CPackager::Initialize invalid operation: Catalog file '" + missing + "' not found."},
          {"file", missing}}},
        {{"--json", "build", "--catalog", missing, "--request", request, "--out",
          (dir.Path() / "p.zip").string()},
         1,
         "",
         {{"file", request}, {"jsonPath", "$.patches[0].region"}}},
        {{"--json", "build", "--catalog", missing, "--request", request, "--out", noFolder + "/p.zip"},
         1,
         "",
         {{"file", noFolder}}},
        {{"--json", "check-signature", "--catalog", missing, "--patch", "id:1:1", missing},
         1,
         "",
         {{"file", missing}}},
        {{"--json", "build", "--catalog", missing, "--requests", noFolder, "--out-dir", noFolder},
         1,
         "",
         {{"file", noFolder}}},
    };
    for (const auto& c : cases)
    {
        // The arguments as a JSON array, used only to say which case failed.
        const std::string what = json(c.args).dump();
        const CRun run = Qvpkg(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << what << "\n" << run.err;
        json document;
        ASSERT_NO_THROW(document = json::parse(run.out)) << what << "\n" << run.out;
        // Standard output must hold one object whose only key is "error".
        ASSERT_TRUE(document.is_object() && document.size() == 1 && document.contains("error")) << run.out;
        const json& error = document["error"];
        ASSERT_TRUE(error.contains("message")) << run.out;
        const std::string message = error["message"].get<std::string>();
        EXPECT_TRUE(message.starts_with(c.message)) << what << "\n" << message;
        // The same words as on standard error, where qvpkg's own lines start with "qvpkg: ".
        EXPECT_NE(run.err.find(message), std::string::npos) << what << "\n" << run.err;
        for (const auto& [key, value] : c.fields.items())
        {
            // value() gives null for a missing key, so a field that is absent fails against its
            // expected value.
            EXPECT_EQ(error.value(key, json()), value) << what << ": " << key << "\n" << run.out;
        }
        // Each of these optional fields must be present exactly when the case expects it; a usage
        // error must not carry an hresult, for instance.
        for (const char* key : {"hresult", "text", "file", "jsonPath", "usage"})
        {
            EXPECT_EQ(error.contains(key), c.fields.contains(key)) << what << ": " << key << "\n" << run.out;
        }
    }
}

// A catalog, a folder of request files and a folder for the packages, for batch builds.
class CBatch
{
public:
    // The request folder is made here. The output folder is not: before the first build it does
    // not exist.
    CBatch()
    {
        QVTest::SSmallCatalog::Write(catalog);
        std::filesystem::create_directories(requests);
    }
    // A request for `machine` that the packager builds.
    void Good(const std::string& name, const std::string& machine) const
    {
        // A request for the small catalog's first patch, with region given as the integer 1033.
        Write(name, R"({"machine": ")" + machine + R"(", "patches": [{"patch": ")" +
                        QVPackager::FormatGuid(QVTest::SSmallCatalog::kPatch1) + R"(", "region": 1033}]})");
    }
    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(requests / name) << text;
    }
    std::vector<std::string> Args(bool json = true, const std::string& jobs = "1") const
    {
        // --jobs is always given; "1" by default.
        std::vector<std::string> args{"build",      "--catalog",       catalog.string(),
                                      "--requests", requests.string(), "--out-dir",
                                      out.string(), "--jobs",          jobs};
        if (json)
        {
            // --json goes first, as a global option before the command.
            args.insert(args.begin(), "--json");
        }
        return args;
    }
    std::string Package(const std::string& name) const { return (out / name).string(); }
    std::string Request(const std::string& name) const { return (requests / name).string(); }
    // The packages in the output folder (the deployer cores beside them aside), and any other file.
    std::set<std::string> Written() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(out))
        {
            // The extension test is exact: only files ending in ".dll" are left out.
            if (entry.path().extension() != ".dll")
            {
                names.insert(entry.path().filename().string());
            }
        }
        return names;
    }

    // Declared first because the path members below are initialised from dir.Path() in declaration
    // order.
    QVTest::CTempDir dir;
    const std::filesystem::path catalog = dir.Path() / "catalog.zip";
    const std::filesystem::path requests = dir.Path() / "requests";
    const std::filesystem::path out = dir.Path() / "out";
};

// File names of the packages a batch report lists as built. Entries for failures carry no size, so
// an entry with a size counts as built.
std::set<std::string> Packages(const json& report)
{
    std::set<std::string> built;
    for (const auto& entry : report["packages"])
    {
        if (entry.contains("size"))
        {
            built.insert(std::filesystem::path(entry["package"].get<std::string>()).filename().string());
        }
    }
    return built;
}

// Malformed request files are failures of their own; the others are built; a summary ends the run.
TEST(QvpkgProgramTests, ABatchBuildsWhatItCanAndSummarisesTheFailures)
{
    CBatch batch;
    // The output package takes the request's name with .zip: a.json gives a.zip and B.JSON gives
    // B.zip.
    batch.Good("a.json", "A");
    // The request extension is matched regardless of case.
    batch.Good("B.JSON", "B");       // the extension in any case
    batch.Good(".hidden.json", "H"); // skipped
    batch.Good("notes.txt", "N");    // not a request file
    // An unknown key in an otherwise valid request.
    batch.Write("bad.json", R"({"machine": "m", "colour": "red"})");
    // Cut-off JSON: the file cannot be parsed at all.
    batch.Write("cut.json", R"({"machine": )");
    // The library's refusal: a custom action trigger above 5.
    batch.Write("refused.json",
                R"({"machine": "m", "options": {"customActions": [{"command": "c", "trigger": 9}]}})");
    // Two requests for one package: neither is built, whichever came first.
    batch.Good("twice.json", "T1");
    // twice.json and twice.Json both name twice.zip, so both requests fail.
    batch.Good("twice.Json", "T2");

    const CRun run = Qvpkg(batch.Args());
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const json report = json::parse(run.out);
    // 7 request files count: a and B build; bad, cut, refused and both twice files fail, 2 built
    // and 5 failed. The hidden file and notes.txt count for neither.
    EXPECT_EQ(report["summary"], (json{{"built", 2}, {"failed", 5}, {"interrupted", false}})) << run.out;
    EXPECT_EQ(Packages(report), (std::set<std::string>{"a.zip", "B.zip"})) << run.out;
    // No package file is left for any failed request.
    EXPECT_EQ(batch.Written(), (std::set<std::string>{"a.zip", "B.zip"}));

    struct Failure
    {
        const char* request;
        const char* message;
        json fields;
    };
    const Failure failures[] = {
        {"bad.json", "$.colour: unknown key", {{"jsonPath", "$.colour"}}},
        {"cut.json", "not valid JSON", {}},
        {"refused.json", "BuildDeploymentPackage failed: 0x", {{"hresult", "0x800710DD"}}},
        {"twice.Json", "the package twice.zip is also the package of", {}},
        {"twice.json", "the package twice.zip is also the package of", {}},
    };
    std::map<std::string, json> entries;
    for (const auto& entry : report["packages"])
    {
        // Keyed by request file name, so the checks do not depend on report order.
        entries[std::filesystem::path(entry["request"].get<std::string>()).filename().string()] = entry;
    }
    // One entry per request file counted: the hidden file and notes.txt have none.
    EXPECT_EQ(entries.size(), 7u) << run.out;
    for (const auto& f : failures)
    {
        const json& entry = entries[f.request];
        ASSERT_TRUE(entry.contains("error")) << f.request << "\n" << run.out;
        EXPECT_FALSE(entry.contains("size")) << f.request;
        // The failure names the request's full path, not only its file name.
        EXPECT_EQ(entry["error"]["file"], batch.Request(f.request)) << f.request;
        const std::string message = entry["error"]["message"].get<std::string>();
        EXPECT_NE(message.find(f.message), std::string::npos) << f.request << ": " << message;
        for (const auto& [key, value] : f.fields.items())
        {
            EXPECT_EQ(entry["error"].value(key, json()), value) << f.request << ": " << key;
        }
    }
    // The entry's own hresult holds the code and its text, while error.hresult holds the code
    // alone.
    EXPECT_EQ(entries["refused.json"]["hresult"], "0x800710DD (The operation identifier is not valid.)");
    // The library's own reason for the refusal comes with it.
    const std::string detail = entries["refused.json"]["error"].value("detail", "");
    EXPECT_TRUE(detail.starts_with("QVPackager::CPackager::BuildDeploymentPackage ")) << detail;
    // A clashing request's entry still names the package it would have produced.
    EXPECT_EQ(entries["twice.json"]["package"], batch.Package("twice.zip"));

    // The same run as text: the summary names each failure with its file.
    std::filesystem::remove_all(batch.out);
    const CRun text = Qvpkg(batch.Args(false));
    EXPECT_EQ(text.exitCode, 1) << text.err;
    // The text run prints its summary on standard error.
    EXPECT_NE(text.err.find("qvpkg: built 2, failed 5\n"), std::string::npos) << text.err;
    for (const auto& f : failures)
    {
        EXPECT_NE(text.err.find("  " + batch.Request(f.request) + ": "), std::string::npos) << text.err;
    }
    // Standard output lists each built package's path followed by two spaces.
    EXPECT_NE(text.out.find(batch.Package("a.zip") + "  "), std::string::npos) << text.out;

    // One request is no batch: its failure is said once, in the line it always had, with the
    // library's reason on the line after, as for any failed call.
    const CRun single = Qvpkg({"build", "--catalog", batch.catalog.string(), "--request",
                               batch.Request("refused.json"), "--out", batch.Package("refused.zip")});
    EXPECT_EQ(single.exitCode, 1);
    // A single request fails in exactly two lines: the failure, then the library's reason from the
    // JSON run, indented after "qvpkg: ".
    EXPECT_EQ(single.err, "qvpkg: " + batch.Request("refused.json") +
                              ": BuildDeploymentPackage failed: 0x800710DD (The operation identifier is not "
                              "valid.)\nqvpkg:   " +
                              detail + "\n");
}

// A batch of nothing but bad request files never opens the catalog (here it does not exist).
TEST(QvpkgProgramTests, ABatchOfBadRequestsOnlyDoesNotInitialise)
{
    CBatch batch;
    // With the catalog gone, any attempt to open it would fail with an Initialize message.
    std::filesystem::remove(batch.catalog);
    // "[]" is valid JSON but not an object; b.json's machine is a number.
    batch.Write("a.json", "[]");
    batch.Write("b.json", R"({"machine": 1})");
    const CRun run = Qvpkg(batch.Args());
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const json report = json::parse(run.out);
    EXPECT_EQ(report["summary"], (json{{"built", 0}, {"failed", 2}, {"interrupted", false}})) << run.out;
    // No Initialize text on standard error means the catalog was never opened.
    EXPECT_EQ(run.err.find("Initialize"), std::string::npos) << run.err;
}

// SIGINT or SIGTERM ends a batch after the packages being built, on one thread or on several: what
// was built is reported and whole, nothing half-written stays, and the exit code tells the signal.
// A second signal ends the process at once.
TEST(QvpkgProgramTests, ASignalStopsABatchAndReportsWhatWasBuilt)
{
    // 40 requests are expected to keep the batch running when the signal arrives; the test asserts
    // that it still is.
    constexpr int kRequests = 40;
    constexpr int kKilled = -1; // by either signal: threads of the process may take them in any order
    const struct
    {
        std::vector<int> signals;
        int exitCode;
        const char* jobs;
    } cases[] = {{{SIGINT}, 130, "1"}, {{SIGTERM}, 143, "1"}, {{SIGINT, SIGTERM}, kKilled, "1"},
                 {{SIGINT}, 130, "2"}, {{SIGTERM}, 143, "2"}, {{SIGINT, SIGTERM}, kKilled, "2"}};
    for (const auto& c : cases)
    {
        CBatch batch;
        for (int i = 0; i < kRequests; ++i)
        {
            char name[16];
            // The names run m00.json to m39.json; each also serves as its machine's name.
            std::snprintf(name, sizeof name, "m%02d.json", i);
            batch.Good(name, name);
        }
        // Started without waiting, so the test can signal the process while it runs.
        CQvpkgProcess process(batch.Args(true, c.jobs));
        // The handlers are in place once a package is on disk.
        while (!std::filesystem::exists(batch.Package("m00.zip")) && process.Running())
        {
            usleep(1000);
        }
        // If the process has already ended, there is nothing left to interrupt; its standard error
        // explains why.
        ASSERT_TRUE(process.Running()) << process.Wait().err;
        for (const int signal : c.signals)
        {
            // In the two-signal cases the second follows at once, and it must end the process
            // without the report.
            kill(process.Pid(), signal);
        }
        const CRun run = process.Wait();
        if (c.exitCode == kKilled)
        {
            EXPECT_TRUE(run.exitCode == -SIGINT || run.exitCode == -SIGTERM)
                << "--jobs " << c.jobs << ": " << run.exitCode << "\n"
                << run.err;
            continue;
        }
        ASSERT_EQ(run.exitCode, c.exitCode) << "--jobs " << c.jobs << "\n" << run.err;
        const json report = json::parse(run.out);
        EXPECT_EQ(report["summary"]["interrupted"], true) << run.out;
        // Listed in request order, with no gap: the builds begin in that order and all that began end.
        std::vector<std::string> listed;
        for (const auto& entry : report["packages"])
        {
            listed.push_back(std::filesystem::path(entry["package"].get<std::string>()).filename().string());
        }
        for (std::size_t i = 0; i < listed.size(); ++i)
        {
            // The i-th listed package must be the i-th request: i = 3 gives "m0" + "3" = m03.zip,
            // and i = 12 gives m12.zip. Any gap or reordering fails.
            EXPECT_EQ(listed[i], (i < 10 ? "m0" : "m") + std::to_string(i) + ".zip")
                << "--jobs " << c.jobs << "\n"
                << run.out;
        }
        EXPECT_EQ(report["summary"]["failed"], 0) << run.out;
        const std::set<std::string> built = Packages(report);
        // The summary's count must equal the entries that carry a size.
        EXPECT_EQ(report["summary"]["built"], built.size());
        EXPECT_GE(built.size(), 1u);
        // At least one package was built before the signal and fewer than all of them, so the
        // batch was really cut short.
        EXPECT_LT(built.size(), static_cast<std::size_t>(kRequests)) << "the signal stopped nothing";
        // The folder must hold exactly the reported packages: nothing half-written or unlisted may
        // stay.
        EXPECT_EQ(batch.Written(), built) << "a package that is not reported, or a scratch file";
        for (const auto& name : built)
        {
            // Each package left behind must pass inspect in full, digests included.
            const CRun inspect = Qvpkg({"-q", "inspect", batch.Package(name)});
            EXPECT_EQ(inspect.exitCode, 0) << name << "\n" << inspect.err;
        }
    }
}

// What `inspect --json` says of every package of a folder, by file name.
std::map<std::string, json> Inspections(const std::filesystem::path& folder)
{
    std::map<std::string, json> inspections;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        if (entry.path().extension() == ".zip")
        {
            const CRun run = Qvpkg({"--json", "inspect", "--tables", entry.path().string()});
            EXPECT_EQ(run.exitCode, 0) << entry.path() << "\n" << run.err;
            // Keyed by file name, so inspections from different output folders compare package by
            // package.
            inspections[entry.path().filename().string()] = json::parse(run.out);
        }
    }
    return inspections;
}

// Built on two threads, a batch gives the packages and the report of a one-thread build: the same
// parts, the failures among them, everything listed in request-file order.
TEST(QvpkgProgramTests, TwoThreadsBuildWhatOneThreadBuildsAndReportInRequestOrder)
{
    CBatch batch;
    // m00 to m23, each a good request before two are overwritten below.
    for (int i = 0; i < 24; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof name, "m%02d.json", i);
        batch.Good(name, name);
    }
    // A refusal of the library's in the middle, and a bad file, whose failure is said before the builds.
    batch.Write("m11.json",
                R"({"machine": "m", "options": {"customActions": [{"command": "c", "trigger": 9}]}})");
    batch.Write("m17.json", R"({"machine": 1})");
    // Every run gets the same fixed --deployment-id. std::replace swaps every argument equal to
    // the default output path, which only the --out-dir value is, for the run's own folder.
    auto args = [&](const std::string& jobs, const std::filesystem::path& out)
    {
        auto all = batch.Args(true, jobs);
        all.insert(all.end(), {"--deployment-id", "0B5E7A1C-2D3E-4F50-8A6B-7C8D9E0F1A2B"});
        std::replace(all.begin(), all.end(), batch.out.string(), out.string());
        return all;
    };
    const auto folder = [&](const char* name)
    {
        return batch.dir.Path() / name;
    };
    std::map<std::string, CRun> runs;
    for (const char* name : {"one", "again", "two"})
    {
        // `name` is a const char*, so it is turned into a std::string to be compared by content;
        // only "two" runs on two jobs.
        runs[name] = Qvpkg(args(name == std::string("two") ? "2" : "1", folder(name)));
        // Each run exits with 1 because two of its requests fail.
        EXPECT_EQ(runs[name].exitCode, 1) << name << "\n" << runs[name].err;
    }
    // The report names the output folder, and a package's size varies from build to build (its
    // tables are encrypted under a fresh key); apart from these, the reports are the same.
    auto report = [&](const char* name)
    {
        std::string text = runs[name].out;
        // Each occurrence of the run's folder in the report text is replaced by OUT before
        // parsing, so reports from different folders can be compared.
        for (std::size_t at; (at = text.find(folder(name).string())) != std::string::npos;)
        {
            text.replace(at, folder(name).string().size(), "OUT");
        }
        json document = json::parse(text);
        for (auto& entry : document["packages"])
        {
            if (entry.contains("size"))
            {
                // Sizes differ from build to build, so each built entry's size is replaced by a
                // marker; failures have no size and stay as they are.
                entry["size"] = "built";
            }
        }
        return document;
    };
    // 24 requests less the two failures give 22 built.
    EXPECT_EQ(report("one")["summary"], (json{{"built", 22}, {"failed", 2}, {"interrupted", false}}));
    // Whole-report equality also compares the order of the packages, so the two-job report must
    // list them in request order.
    EXPECT_EQ(report("two"), report("one"));
    // The text on standard error must match as well, failures and their order included.
    EXPECT_EQ(runs["two"].err, runs["one"].err);

    const auto one = Inspections(folder("one"));
    const auto again = Inspections(folder("again"));
    const auto two = Inspections(folder("two"));
    // One package per successful request: 22.
    ASSERT_EQ(one.size(), 22u);
    ASSERT_EQ(two.size(), one.size());
    // What differs between two builds of one package on one thread: the container's date and the
    // fresh names and digests of the parts that carry them.
    std::set<std::string> varying;
    for (const auto& [name, inspection] : one)
    {
        // json::diff gives a JSON Patch; each operation's path is a JSON Pointer to a field that
        // differs.
        for (const auto& change : json::diff(inspection, again.at(name)))
        {
            varying.insert(change["path"].get<std::string>());
        }
    }
    // Only those; should more vary, the comparison below would prove little.
    for (const auto& path : varying)
    {
        // Only the container's date, the package's path and fields named "name" may differ between
        // two one-job builds.
        EXPECT_TRUE(path == "/containerDate" || path == "/package" || path.ends_with("/name")) << path;
    }
    for (const auto& [name, inspection] : one)
    {
        for (const auto& change : json::diff(inspection, two.at(name)))
        {
            // Each difference between the one-job and two-job builds must be one that also appears
            // between two one-job builds.
            EXPECT_TRUE(varying.contains(change["path"].get<std::string>())) << name << ": " << change.dump();
        }
    }
}

} // namespace
