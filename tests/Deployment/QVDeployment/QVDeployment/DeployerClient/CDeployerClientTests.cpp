/*
 * Tests CDeployerClient against test deployer cores packed into signed catalogs. The fixture
 * writes a catalog into a temp folder, and the client extracts the x64 core beside it as
 * QVDeployerCore64.dll, loads it and drives it. The test core writes each call it receives to the
 * record file named by QV_TEST_CORE_RECORD, and QV_TEST_CORE_MODE changes how it behaves. Each
 * test compares that record, the client's results and the Deploy trace messages with what its case
 * expects. Off Windows, a rename interposer can swap the extracted file after it is written, and
 * one test runs in a child process so that the loader sees a planted LD_LIBRARY_PATH.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVDeployment/DeployerClient/CDeployerClient.h"
#include "QVWin32/CComException.h"
#include "QVWin32/CWin32Exception.h"
#include "support/CMemoryTraceListener.h"
#include "support/Catalog/DeployerCoreCatalog.h"
#include "support/FileBytes.h"
#include "support/Raised.h"
#include "support/ScopedEnvironment.h"
#include "support/TestPaths.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

using namespace QVDeployment;
using QVCore::Diagnostics::CTraceSource;
using QVCore::Diagnostics::SourceLevels;
using QVTest::Raised;
namespace fs = std::filesystem;

#ifndef _WIN32
namespace
{

// While set, a file renamed onto a deployer core's path is at once replaced by a copy of this one:
// what someone who can write the catalog's folder could do between the core's write and its load.
std::optional<fs::path> g_replaceWrittenCoreWith;

} // namespace

// Every rename of the program passes through here; the file stream's staging file reaches its
// target this way.
extern "C" int rename(const char* from, const char* to) noexcept
{
    using Rename = int (*)(const char*, const char*);
    // Resolved once, on first use; RTLD_NEXT finds the rename the C library would have run, so
    // calls through next never re-enter this function.
    static const auto next = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    const int result = next(from, to);
    // The swap runs only after a successful rename whose target file name is the core's, made
    // while the global is set; every other rename returns as the real one would.
    if (result == 0 && g_replaceWrittenCoreWith && fs::path(to).filename() == "QVDeployerCore64.dll")
    {
        // The replacement is first copied beside the target and then renamed over it, so the
        // target changes in one step. That inner rename goes through next, so it is not swapped
        // again, and its result is ignored.
        const std::string swap = std::string(to) + ".swap";
        fs::copy_file(*g_replaceWrittenCoreWith, swap, fs::copy_options::overwrite_existing);
        next(swap.c_str(), to);
    }
    // The caller sees the status of its own rename, never that of the swap.
    return result;
}
#endif

namespace
{

// Trace messages with every separator written "/", as QVTest::WithSlashes writes expected ones.
std::vector<std::string> Slashed(std::vector<std::string> messages)
{
    // The vector is taken by value and each message is rewritten in place within that copy.
    for (std::string& message : messages)
    {
        message = QVTest::WithSlashes(std::move(message));
    }
    return messages;
}

// Value-initialized, so every field other than Key.Data1 and Region is zero; the tests read back
// only those two.
PatchSpecifier Spec(std::uint32_t id, std::uint16_t region)
{
    PatchSpecifier specifier{};
    specifier.Key.Data1 = id;
    specifier.Region = region;
    return specifier;
}

// Members are initialized in declaration order, so temp_ must come before record_ and core_, which
// are paths inside it.
class CDeployerClientTest : public ::testing::Test
{
protected:
    // Writes the plain core under keys 0 and 2, and the given bytes under key 1. nullopt leaves
    // key 1 out, which the client reports as a missing deployment/QVDeployerCore64.dll part; an
    // empty vector stores a part with no bytes. Every call overwrites the same catalog.cab.
    fs::path
    Catalog(std::optional<std::vector<std::uint8_t>> x64Core,
            QVCatalogAuthoring::ECatalogSignature signature = QVCatalogAuthoring::ECatalogSignature::Pkcs7)
    {
        std::map<std::uint32_t, std::vector<std::uint8_t>> cores{
            {0, QVTest::ReadFileBytes(QV_TEST_CORE_PLAIN)}, {2, QVTest::ReadFileBytes(QV_TEST_CORE_PLAIN)}};
        if (x64Core)
        {
            cores[1] = *x64Core;
        }
        const fs::path path = temp_.Path() / "catalog.cab";
        QVTest::WriteDeployerCoreCatalog(path, cores, signature);
        return path;
    }
    fs::path Catalog(const char* core) { return Catalog(QVTest::ReadFileBytes(core)); }

    // One entry per line, in the order the test core wrote them.
    std::vector<std::string> Recorded() const { return QVTest::ReadFileLines(record_); }

    QVTest::CTempDir temp_;
    fs::path record_ = temp_.Path() / "record.txt";
    // Where the client is expected to extract the core: beside the catalog, under the name the
    // rename interposer watches for.
    fs::path core_ = temp_.Path() / "QVDeployerCore64.dll";
    // Points QV_TRUSTED_ROOTS at the shared test CA's certificate file for the fixture's whole
    // lifetime.
    QVTest::CScopedEnvironment roots_{"QV_TRUSTED_ROOTS",
                                      QVTest::CTestPki::Shared().Ca().certificatePem.string()};
    QVTest::CScopedEnvironment recordSetting_{"QV_TEST_CORE_RECORD", record_.string()};
    // nullopt unsets QV_TEST_CORE_MODE, so no mode left in the environment reaches a test; tests
    // that need a mode set it in a narrower scope.
    QVTest::CScopedEnvironment mode_{"QV_TEST_CORE_MODE", std::nullopt};
};

} // namespace

// Mode "" lets the core offer the newer interface, and "base-only" makes it offer only the base
// one. The recorded SetLogPath and Check lines name the interface the client used, and the base
// SetLogPath carries a trailing 0.
TEST_F(CDeployerClientTest, UsesTheNewerInterfaceWhenOfferedAndTheBaseOneOtherwise)
{
    const fs::path catalog = Catalog(QV_TEST_CORE_VERSIONED);
    const struct
    {
        const char* mode;
        std::u16string logPath;
        const char* logCall;
        const char* via;
    } cases[] = {
        {"", u"/var/log/qv/verification.log", "SetLogPath newer '/var/log/qv/verification.log'", "newer"},
        {"", u"", "SetLogPath newer ''", "newer"},
        {"base-only", u"/var/log/qv/verification.log", "SetLogPath base '/var/log/qv/verification.log' 0",
         "base"},
        {"base-only", u"", "SetLogPath base '' 0", "base"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.mode) + " " + c.logCall);
        // Removing the record file makes it hold only this case's calls.
        fs::remove(record_);
        QVTest::CScopedEnvironment mode("QV_TEST_CORE_MODE", c.mode);
        const QVCore::CGuid requestId = QVCore::CGuid::NewGuid();
        {
            CDeployerClient client(c.logPath, QVTest::WidePath(catalog).c_str());
            EXPECT_TRUE(fs::exists(core_));
            // The recorded Initialize line shows what reached the core: the catalog path, no
            // streams, one patch and the request id's Data1.
            client.Initialize(QVTest::WidePath(catalog).c_str(), {}, {Spec(41, 1033)}, requestId);
            EXPECT_TRUE(client.IsInitialized());
            ASSERT_EQ(client.GetReturnedSpecifiers().size(), 1u);
            EXPECT_EQ(client.GetReturnedSpecifiers()[0].Key.Data1, 41u);
            // The test core accepts the ".good" file and refuses the ".exe" one, and the client
            // returns each verdict as the core gave it.
            EXPECT_TRUE(client.IsPatchSignatureValid(Spec(41, 1033), u"/patches/fix.good"));
            EXPECT_FALSE(client.IsPatchSignatureValid(Spec(41, 1033), u"/patches/fix.exe"));
        }
        const std::string via = c.via;
        EXPECT_EQ(Recorded(), (std::vector<std::string>{
                                  "CreateDeployer",
                                  c.logCall,
                                  "Initialize " + catalog.string() +
                                      " streams=0 machine=machineNameIgnored patches=1 id1=" +
                                      std::to_string(requestId.Value().Data1),
                                  "Check " + via + " 41,1033 /patches/fix.good",
                                  "Check " + via + " 41,1033 /patches/fix.exe",
                                  "Released",
                              }));
    }
}

TEST_F(CDeployerClientTest, SecondInitializeIsRefusedAndKeepsTheFirst)
{
    const fs::path catalog = Catalog(QV_TEST_CORE_VERSIONED);
    CDeployerClient client(u"", QVTest::WidePath(catalog).c_str());
    client.Initialize(QVTest::WidePath(catalog).c_str(), {}, {Spec(1, 0), Spec(2, 0)},
                      QVCore::CGuid::NewGuid());
    // The second Initialize is refused before it reaches the core, so the first call's two
    // specifiers stay and only one Initialize line is recorded.
    auto refused = Raised<QVCore::CInvalidOperationException>(
        [&] {
            client.Initialize(QVTest::WidePath(catalog).c_str(), {}, {Spec(3, 0)}, QVCore::CGuid::NewGuid());
        });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->GetRawMessage(), u"Object already initialized.");
    EXPECT_EQ(client.GetReturnedSpecifiers().size(), 2u);
    const auto lines = Recorded();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("Initialize"); }),
              1);
}

TEST_F(CDeployerClientTest, NullArrayOrZeroCountLeavesNoReturnedSpecifiers)
{
    const fs::path catalog = Catalog(QV_TEST_CORE_VERSIONED);
    // The two modes make the core return no array, or an array with count zero; either way the
    // client counts as initialized and its list stays empty.
    for (const char* mode : {"null-array", "zero-count"})
    {
        SCOPED_TRACE(mode);
        QVTest::CScopedEnvironment setting("QV_TEST_CORE_MODE", mode);
        CDeployerClient client(u"", QVTest::WidePath(catalog).c_str());
        client.Initialize(QVTest::WidePath(catalog).c_str(), {}, {Spec(1, 0)}, QVCore::CGuid::NewGuid());
        EXPECT_TRUE(client.IsInitialized());
        EXPECT_TRUE(client.GetReturnedSpecifiers().empty());
    }
}

TEST_F(CDeployerClientTest, FailingCoreCallsRaiseTheirHresults)
{
    const fs::path catalog = Catalog(QV_TEST_CORE_VERSIONED);
    // fail-create makes the constructor raise 0x8007000E, and fail-log makes it raise 0x80070002
    // through either the newer interface or, with base-only, the base one. Modes combine with
    // commas.
    for (const char* mode : {"fail-create", "fail-log", "base-only,fail-log"})
    {
        SCOPED_TRACE(mode);
        QVTest::CScopedEnvironment setting("QV_TEST_CORE_MODE", mode);
        auto raised = Raised<QVWin32::CWin32Exception>(
            [&] { CDeployerClient(u"", QVTest::WidePath(catalog).c_str()); });
        ASSERT_TRUE(raised);
        EXPECT_EQ(raised->GetCode(), std::string(mode) == "fail-create" ? 0x8007000Eu : 0x80070002u);
    }

    // With Initialize and Check both failing, construction still succeeds. The failed Initialize
    // leaves the client uninitialized, yet Check still reaches the core, which raises its own
    // code.
    QVTest::CScopedEnvironment setting("QV_TEST_CORE_MODE", "fail-init,fail-check");
    CDeployerClient client(u"", QVTest::WidePath(catalog).c_str());
    auto initFailed = Raised<QVWin32::CComException>(
        [&] {
            client.Initialize(QVTest::WidePath(catalog).c_str(), {}, {Spec(1, 0)}, QVCore::CGuid::NewGuid());
        });
    ASSERT_TRUE(initFailed);
    EXPECT_EQ(initFailed->GetCode(), 0x80070005u);
    EXPECT_FALSE(client.IsInitialized());
    auto checkFailed =
        Raised<QVWin32::CComException>([&] { client.IsPatchSignatureValid(Spec(1, 0), u"x.good"); });
    ASSERT_TRUE(checkFailed);
    EXPECT_EQ(checkFailed->GetCode(), 0x8007000Du);
}

TEST_F(CDeployerClientTest, TracesTheCoreVersionOrItsAbsence)
{
    // The versioned core yields a trace carrying its version, and the plain core a trace saying
    // the version could not be read.
    const struct
    {
        const char* core;
        std::string expected;
    } cases[] = {
        {QV_TEST_CORE_VERSIONED, "Loaded '" + core_.string() + "' (7.1.2.3)."},
        {QV_TEST_CORE_PLAIN, "Loaded '" + core_.string() + "' but failed to get version."},
    };
    for (const auto& c : cases)
    {
        const fs::path catalog = Catalog(c.core);
        QVTest::CTraceCapture capture(CTraceSource::Deploy, SourceLevels::Information);
        CDeployerClient client(u"", QVTest::WidePath(catalog).c_str());
        // Both the captured messages and the expected one are written with "/" so the path
        // compares the same on every platform.
        const auto messages = Slashed(capture.Messages());
        EXPECT_NE(std::find(messages.begin(), messages.end(), QVTest::WithSlashes(c.expected)),
                  messages.end())
            << c.expected;
    }
}

TEST_F(CDeployerClientTest, ThirtyTwoBitCoreFailsWith193AndBothTraces)
{
    std::vector<std::uint8_t> core = QVTest::ReadFileBytes(QV_TEST_CORE_VERSIONED);
#ifdef _WIN32
    // IMAGE_FILE_MACHINE_I386 in the PE file header, whose offset the DOS header gives at 0x3C.
    const std::size_t header = core.at(0x3C) | core.at(0x3D) << 8 | core.at(0x3E) << 16 | core.at(0x3F) << 24;
    core.at(header + 4) = 0x4C;
    core.at(header + 5) = 0x01;
#else
    core.at(4) = 1; // ELFCLASS32
#endif
    const fs::path catalog = Catalog(core);
    QVTest::CTraceCapture capture(CTraceSource::Deploy, SourceLevels::Error);
    auto raised =
        Raised<QVWin32::CWin32Exception>([&] { CDeployerClient(u"", QVTest::WidePath(catalog).c_str()); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->GetCode(), 193u);
    // Both Error-level traces must appear, in this order: first the failed load of core_, then
    // that the published core is x86.
    EXPECT_EQ(
        Slashed(capture.Messages()),
        (std::vector<std::string>{QVTest::WithSlashes("Unable to load deployer core " + core_.string() + "."),
                                  "Published deployer core is x86."}));
}

TEST_F(CDeployerClientTest, CatalogsThatCannotSupplyACoreAreRefused)
{
    // Returns "" when no CInvalidOperationException is raised, so a missing refusal fails as a
    // message mismatch.
    const auto message = [&](const fs::path& catalog) -> std::string
    {
        auto raised = Raised<QVCore::CInvalidOperationException>(
            [&] { CDeployerClient(u"", QVTest::WidePath(catalog).c_str()); });
        return raised ? QVCore::CString::ToMultiByte(raised->GetRawMessage()) : "";
    };
    const fs::path missing = Catalog(std::nullopt);
    EXPECT_EQ(message(missing), "Deployment package '" + missing.string() +
                                    "' is missing part named 'deployment/QVDeployerCore64.dll'");
    const fs::path empty = Catalog(std::vector<std::uint8_t>{});
    EXPECT_EQ(message(empty), "Catalog '" + empty.string() +
                                  "' is does not contain required DLL binary 'QVDeployerCore64.dll'");
    const fs::path unsigned_ =
        Catalog(QVTest::ReadFileBytes(QV_TEST_CORE_VERSIONED), QVCatalogAuthoring::ECatalogSignature::None);
    EXPECT_EQ(message(unsigned_),
              "Catalog '" + unsigned_.string() + "' is not signed: its deployer core will not be loaded.");
    // None of the three refused catalogs got as far as writing the core.
    EXPECT_FALSE(fs::exists(core_));

    auto nullPath = Raised<QVCore::CArgumentNullException>([] { CDeployerClient(u"", nullptr); });
    ASSERT_TRUE(nullPath);
    EXPECT_EQ(nullPath->GetParamName(), u"path");
}

// Both clients extract to the same core_ path. The second extraction must not break the core the
// first has loaded, and it must leave no file whose name contains ".~", which the test treats as a
// staging file.
TEST_F(CDeployerClientTest, ExtractingAgainLeavesALoadedCoreIntact)
{
    const fs::path catalog = Catalog(QV_TEST_CORE_VERSIONED);
    CDeployerClient first(u"", QVTest::WidePath(catalog).c_str());
    CDeployerClient second(u"", QVTest::WidePath(catalog).c_str());
    EXPECT_TRUE(first.IsPatchSignatureValid(Spec(1, 0), u"a.good"));
    EXPECT_TRUE(second.IsPatchSignatureValid(Spec(1, 0), u"a.good"));
    for (const auto& entry : fs::directory_iterator(temp_.Path()))
    {
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".~"))
            << "staging file left behind";
    }
}

// The core that runs is the one read from the verified catalog, whatever lies on disk under its name.
TEST_F(CDeployerClientTest, ReplacingTheWrittenCoreFileChangesNothingThatRuns)
{
#ifdef _WIN32
    GTEST_SKIP() << "the replacement comes through rename, interposed with dlsym; on Windows the written "
                    "core is held open without write, rename or delete sharing until it is loaded";
#else
    const fs::path catalog = Catalog(QV_TEST_CORE_VERSIONED);
    const fs::path marker = temp_.Path() / "planted.marker";
    // The marker file can exist only if the planted core ran, as the assertion further down reads
    // it.
    QVTest::CScopedEnvironment markerSetting("QV_TEST_PLANTED_MARKER", marker.string());
    // From here on, every rename onto the core's name is followed by a swap to the planted core.
    g_replaceWrittenCoreWith = QV_TEST_CORE_PLANTED;
    std::string failed;
    // Exceptions are caught so that the global is reset before any check runs, and the message is
    // checked afterwards.
    try
    {
        QVTest::CTraceCapture capture(CTraceSource::Deploy, SourceLevels::Information);
        CDeployerClient client(u"", QVTest::WidePath(catalog).c_str());
        EXPECT_TRUE(client.IsPatchSignatureValid(Spec(1, 0), u"a.good"));
        const auto messages = capture.Messages();
        EXPECT_NE(std::find(messages.begin(), messages.end(), "Loaded '" + core_.string() + "' (7.1.2.3)."),
                  messages.end());
    }
    catch (const QVCore::CException& error)
    {
        failed = QVCore::CString::ToMultiByte(error.GetRawMessage());
    }
    // Reset first, so later tests rename normally whatever the checks below find.
    g_replaceWrittenCoreWith.reset();
    EXPECT_EQ(failed, "");
    // The file beside the catalog was replaced, and the replacement never ran.
    EXPECT_EQ(QVTest::ReadFileBytes(core_), QVTest::ReadFileBytes(QV_TEST_CORE_PLANTED));
    EXPECT_FALSE(fs::exists(marker)) << "the library put in place of the written core was loaded";
    // There is no Initialize line because only Check is called, and the lines come from the
    // versioned core even though the file on disk was swapped.
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"CreateDeployer", "SetLogPath newer ''",
                                                    "Check newer 1,0 a.good", "Released"}));
#endif
}

// A catalog named by a bare file name is looked for in the current folder, and its core is never
// looked for along the loader's search path. The loader reads LD_LIBRARY_PATH when a process starts,
// so the scenario runs in a fresh process started with a planted folder on that path.
TEST_F(CDeployerClientTest, PlantedLibrariesOfTheCoreNameAreNeverLoaded)
{
    // The threadsafe style re-runs this test in a fresh copy of the binary, which inherits the
    // environment set below, so the loader there reads the planted LD_LIBRARY_PATH.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path planted = temp_.Path() / "planted";
    fs::create_directory(planted);
    fs::copy_file(QV_TEST_CORE_PLANTED, planted / "QVDeployerCore64.dll");
    // The planted folder is searched first and "." second, so both it and the current folder offer
    // a QVDeployerCore64.dll to any library search.
    QVTest::CScopedEnvironment searchPath("LD_LIBRARY_PATH", planted.string() + ":.");
    const fs::path marker = temp_.Path() / "planted.marker";
    QVTest::CScopedEnvironment markerSetting("QV_TEST_PLANTED_MARKER", marker.string());
    // In the child, gtest assertions would not reach the parent, so each check appends to a text
    // that is printed to stderr; exit status 0 means every check held.
    const auto scenario = [&]
    {
        std::string failures;
        // In the current folder too, until the core written beside the catalog replaces it.
        fs::current_path(temp_.Path());
        fs::copy_file(QV_TEST_CORE_PLANTED, core_);
        // The catalog lands at temp_/catalog.cab, which is now the current folder, so the bare
        // name "catalog.cab" finds it.
        Catalog(QV_TEST_CORE_VERSIONED);
        try
        {
            QVTest::CTraceCapture capture(CTraceSource::Deploy, SourceLevels::Information);
            CDeployerClient client(u"", u"catalog.cab");
            client.Initialize(u"catalog.cab", {}, {Spec(41, 1033)}, QVCore::CGuid::NewGuid());
            if (!client.IsPatchSignatureValid(Spec(41, 1033), u"fix.good"))
            {
                failures += "the core's verdict was lost\n";
            }
            const auto messages = Slashed(capture.Messages());
            const std::string loaded = QVTest::WithSlashes("Loaded '" + core_.string() + "' (7.1.2.3).");
            if (std::find(messages.begin(), messages.end(), loaded) == messages.end())
            {
                failures += "no trace \"" + loaded + "\"\n";
            }
        }
        catch (const QVCore::CException& error)
        {
            failures += "raised: " + QVCore::CString::ToMultiByte(error.GetRawMessage()) + "\n";
        }
        if (fs::exists(marker))
        {
            failures += "a planted library was loaded\n";
        }
        const auto recorded = Recorded();
        if (recorded.size() < 3 || recorded[0] != "CreateDeployer" ||
            recorded[2].rfind("Initialize " + (temp_.Path() / "catalog.cab").string() + " ", 0) != 0)
        {
            failures += "the catalog's core did not run on the catalog's full path\n";
        }
        std::cerr << failures;
        std::exit(failures.empty() ? 0 : 1);
    };
    // Any stderr is accepted and only exit code 0 passes; the failure lines printed by the child
    // appear in the report.
    EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
}
