/*
 * Checks ConfigureTraceLogOnce, which sets the packager trace source's level and log file the
 * first time it is called with a non-zero level. Each scenario gathers its failed checks in a
 * string, prints them to standard error and exits with 1 if any failed, which EXPECT_EXIT checks.
 * The path argument goes in and out: the call writes back the full, normalised path it used.
 */
#include "QVCore/CException.h"
#include "QVCore/CString.h"
#include "QVCore/Diagnostics/CTraceSource.h"
#include "QVPackager/TraceConfiguration.h"
#include "support/ScopedEnvironment.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace QVCore::Diagnostics;
using QVCore::CString;

namespace
{

// Reads raw bytes, so a byte-order mark at the start is kept for checking.
std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The trace log is configured once per process, so each scenario runs in a fresh child process and
// reports what it found wrong on standard error.
class CTraceConfiguration : public ::testing::Test
{
protected:
    // The threadsafe style re-runs the test binary for each child instead of forking, so the child
    // starts with the trace log unconfigured.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // Records a failed check as a line of text, which RunInChild later turns into the exit code.
    static void Expect(bool condition, const std::string& what, std::string& failures)
    {
        if (!condition)
        {
            failures += what + "\n";
        }
    }

    // The exit code is 0 only when every check passed; the empty pattern given to EXPECT_EXIT
    // accepts any standard error text.
    template <class TScenario>
    static void RunInChild(TScenario scenario)
    {
        std::string failures;
        scenario(failures);
        std::cerr << failures;
        std::exit(failures.empty() ? 0 : 1);
    }
};

// Level 0 changes nothing and does not use up the one configuration. The first non-zero call sets
// Verbose for 0x1F, opens the log and makes its path full. A later call is ignored: its path stays
// untouched, the level stays as it was and no second file appears.
TEST_F(CTraceConfiguration, FirstNonZeroLevelConfiguresTheProcessOnce)
{
    QVTest::CTempDir temp;
    const auto first = temp.Path() / "first.log";
    const auto second = temp.Path() / "second.log";
    EXPECT_EXIT(
        RunInChild(
            [&](std::string& failures)
            {
                auto& source = CTraceSource::Packager.Get();
                const SourceLevels before = source.GetSwitch().GetLevel();
                std::u16string path = CString::ToWideChar(first.string());
                QVPackager::ConfigureTraceLogOnce(0, path, 1, 0);
                Expect(source.GetSwitch().GetLevel() == before, "level 0 changed the switch", failures);

                // A relative path is made full against the current directory.
                std::filesystem::current_path(temp.Path());
                path = u"first.log";
                QVPackager::ConfigureTraceLogOnce(0x1F, path, 3, 4096);
                Expect(path == CString::ToWideChar(first.string()), "path not made full", failures);
                Expect(source.GetSwitch().GetLevel() == SourceLevels::Verbose, "level not set", failures);

                std::u16string other = CString::ToWideChar(second.string());
                QVPackager::ConfigureTraceLogOnce(0x3, other, 1, 0);
                Expect(other == CString::ToWideChar(second.string()), "second path changed", failures);
                Expect(source.GetSwitch().GetLevel() == SourceLevels::Verbose, "level changed again",
                       failures);

                // The traced record must reach the configured file, and the file must begin with a
                // byte-order mark.
                QV_TRACE(CTraceSource::Packager, TraceEventType::Verbose, u"test", u"one record");
                Expect(ReadText(first).find("one record") != std::string::npos, "record not in the log",
                       failures);
                Expect(ReadText(first).rfind("\xEF\xBB\xBF", 0) == 0, "no byte-order mark", failures);
                Expect(!std::filesystem::exists(second), "second log created", failures);
            }),
        ::testing::ExitedWithCode(0), "");
}

// A failed listener setup with file count 0 throws but does not use up the one configuration, so
// the retry with count 2 goes through and rewrites the path with the '..' segment resolved.
TEST_F(CTraceConfiguration, ExistingLogIsNormalisedAndBadLimitsLeaveItUnconfigured)
{
    QVTest::CTempDir temp;
    std::filesystem::create_directory(temp.Path() / "logs");
    const auto log = temp.Path() / "logs" / "packager.log";
    std::ofstream(log) << "";
    EXPECT_EXIT(
        RunInChild(
            [&](std::string& failures)
            {
                auto& source = CTraceSource::Packager.Get();
                const SourceLevels before = source.GetSwitch().GetLevel();
                std::u16string path =
                    CString::ToWideChar((temp.Path() / "logs" / ".." / "logs" / "packager.log").string());
                bool raised = false;
                try
                {
                    // No file count: the listener refuses, and nothing is configured.
                    QVPackager::ConfigureTraceLogOnce(0x1F, path, 0, 0);
                }
                catch (const QVCore::CException&)
                {
                    raised = true;
                }
                Expect(raised, "a count of 0 was accepted", failures);
                // The level comes first, so that the listener's failure is traced.
                Expect(before != SourceLevels::Verbose, "the level was already set", failures);
                Expect(source.GetSwitch().GetLevel() == SourceLevels::Verbose, "level not set", failures);

                QVPackager::ConfigureTraceLogOnce(0x1F, path, 2, 0);
                Expect(path == CString::ToWideChar(log.string()), "path not normalised", failures);
            }),
        ::testing::ExitedWithCode(0), "");
}

// A |NAME| token is replaced by that environment variable before the path is made full, so both
// the returned path and the record land in the temporary folder.
TEST_F(CTraceConfiguration, TokensOfTheLogPathAreReplacedBeforeItIsMadeFull)
{
    QVTest::CTempDir temp;
    const auto log = temp.Path() / "packager.log";
    EXPECT_EXIT(RunInChild(
                    [&](std::string& failures)
                    {
                        // Set inside the child, so only that process sees the variable.
                        QVTest::SetVariable("QV_TEST_LOG_FOLDER", temp.Path().string());
                        std::u16string path = u"|QV_TEST_LOG_FOLDER|/packager.log";
                        QVPackager::ConfigureTraceLogOnce(0x1F, path, 1, 0);
                        Expect(path == CString::ToWideChar(log.string()),
                               "path is " + CString::ToMultiByte(path), failures);
                        QV_TRACE(CTraceSource::Packager, TraceEventType::Verbose, u"test", u"one record");
                        Expect(ReadText(log).find("one record") != std::string::npos, "no record", failures);
                    }),
                ::testing::ExitedWithCode(0), "");
}

} // namespace
