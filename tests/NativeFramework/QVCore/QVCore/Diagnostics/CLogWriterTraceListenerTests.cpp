/*
 * Drives the rolling log listener against real files in temporary folders and checks the results
 * by reading them back. Trace writes each record with a fixed function, source file and line.
 * Messages parses a finished file back into its message texts while checking the mark and the line
 * framing. Folder maps every file of a folder to its messages, so a test can compare a whole
 * folder with one expected map. Close is called before a folder is read, so that everything
 * written is on disk. Separate cases cover rotation, appending, file-name tokens, argument checks,
 * unusable paths, concurrent threads and a second process on the same file.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/CEnvironment.h"
#include "QVCore/CString.h"
#include "QVCore/Diagnostics/CLogWriterTraceListener.h"
#include "QVCore/Diagnostics/CTraceFormatter.h"
#include "support/Raised.h"
#include "support/ScopedEnvironment.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

using QVCore::CString;
using QVCore::Diagnostics::CLogWriterTraceListener;
using QVCore::Diagnostics::CTraceFormatter;
using QVCore::Diagnostics::CTraceRecord;
using QVCore::Diagnostics::TraceEventType;
namespace fs = std::filesystem;

namespace
{

// The UTF-8 byte-order mark, three bytes long; every log file must start with it exactly once.
const std::string kBom = "\xEF\xBB\xBF";

std::u16string U16(const std::string& text)
{
    return CString::ToWideChar(text);
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every record gets the same function, file and line, so each written line contains " I
// LogTests.cpp:7 " and lines differ only in time stamp, thread id and message.
void Trace(CLogWriterTraceListener& listener, const std::string& message)
{
    listener.TraceEvent(CTraceRecord::Now(u"Test", u"/src/LogTests.cpp", 7), u"QVN.Test",
                        TraceEventType::Information, 0, U16(message));
}

// The messages of a log file in order; fails the test unless the file starts with exactly one
// byte-order mark and every record is a whole line.
std::vector<std::string> Messages(const fs::path& path)
{
    const std::string content = ReadAll(path);
    // rfind from position 0 can only match at the very start, and find from position 1 catches a
    // second mark anywhere later, which appending would leave if it wrote the mark again.
    EXPECT_EQ(0u, content.rfind(kBom, 0)) << path;
    EXPECT_EQ(std::string::npos, content.find(kBom, 1)) << path;
    std::vector<std::string> messages;
    std::size_t pos = kBom.size();
    while (pos < content.size())
    {
        const std::size_t end = content.find("\r\n", pos);
        // A tail without CRLF means a record was not written whole; the loop stops there because
        // no further line boundary can be trusted.
        EXPECT_NE(std::string::npos, end) << "unterminated record in " << path;
        if (end == std::string::npos)
        {
            break;
        }
        const std::string line = content.substr(pos, end - pos);
        EXPECT_NE(std::string::npos, line.find(" I LogTests.cpp:7 ")) << line;
        // The message is whatever follows the last space, so test messages must contain no spaces:
        // "... LogTests.cpp:7 e12" gives "e12".
        messages.push_back(line.substr(line.rfind(' ') + 1));
        pos = end + 2;
    }
    return messages;
}

// File name -> messages, for every file of the folder.
std::map<std::string, std::vector<std::string>> Folder(const fs::path& folder)
{
    std::map<std::string, std::vector<std::string>> files;
    for (const auto& entry : fs::directory_iterator(folder))
    {
        const std::string name = entry.path().filename().string();
        // The .bak file is not a log: it has no mark and no records, so it is compared as raw
        // bytes to show that rotation leaves it alone.
        files[name] = name == "QVPackager.bak" ? std::vector<std::string>{ReadAll(entry.path())}
                                               : Messages(entry.path());
    }
    return files;
}

// The bytes of one record of Trace with a two-character message, line end included.
std::int64_t RecordLength()
{
    // Records traced with messages e1 to e9 all have this length, because the time stamp is fixed
    // width, the thread is the same and the message has two characters. Formatting one sample with
    // the same fields therefore gives the exact per-record size used to set a size limit.
    const CTraceRecord record = CTraceRecord::Now(u"Test", u"/src/LogTests.cpp", 7);
    return static_cast<std::int64_t>(
        CString::ToMultiByte(
            CTraceFormatter::Format(record, u"QVN.Test", TraceEventType::Information, 0, u"e1"))
            .size() +
        2);
}

TEST(CLogWriterTraceListener, Rotation)
{
    // The BOM and two records reach the limit, so every third record starts a new file.
    const std::int64_t twoRecords = 3 + 2 * RecordLength();
    using Files = std::map<std::string, std::vector<std::string>>;
    // Each case lists the files placed in the folder beforehand, the number of events traced, and
    // the complete folder expected afterwards; a size of -1 means no limit.
    struct SCase
    {
        const char* name;
        std::uint32_t files;
        std::int64_t size;
        Files before;
        int events;
        Files after;
    };
    // With a 1-byte limit every record fills the live file, so each later record first moves the
    // files up. With five files and six events, e1 reaches .4 and is then pushed out by e6,
    // leaving e2 to e6. A single file never rotates, even at that limit. Numbered files beyond the
    // count, such as .2 and .7 when only two files are kept, are deleted, while .bak is kept.
    const SCase cases[] = {
        {"one file grows without limit", 1, 1, {}, 3, {{"QVPackager.log", {"e1", "e2", "e3"}}}},
        {"no size limit",
         5,
         -1,
         {{"QVPackager.1", {"old"}}},
         3,
         {{"QVPackager.log", {"e1", "e2", "e3"}}, {"QVPackager.1", {"old"}}}},
        {"two files keep the live one and .1",
         2,
         1,
         {{"QVPackager.1", {"o1"}},
          {"QVPackager.2", {"o2"}},
          {"QVPackager.7", {"o7"}},
          {"QVPackager.bak", {"x"}}},
         3,
         {{"QVPackager.log", {"e3"}}, {"QVPackager.1", {"e2"}}, {"QVPackager.bak", {"x"}}}},
        {"five files shift up and drop the oldest",
         5,
         1,
         {},
         6,
         {{"QVPackager.log", {"e6"}},
          {"QVPackager.1", {"e5"}},
          {"QVPackager.2", {"e4"}},
          {"QVPackager.3", {"e3"}},
          {"QVPackager.4", {"e2"}}}},
        {"small size rotates after two records",
         5,
         twoRecords,
         {{"QVPackager.bak", {"x"}}},
         5,
         {{"QVPackager.log", {"e5"}},
          {"QVPackager.1", {"e3", "e4"}},
          {"QVPackager.2", {"e1", "e2"}},
          {"QVPackager.bak", {"x"}}}},
    };
    // In the last case the limit is 3 + 2L for record length L. e1 and e2 fill the live file, e3
    // moves them to .1, and e5 moves them on to .2.
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        QVTest::CTempDir dir;
        for (const auto& [name, content] : c.before)
        {
            std::ofstream out(dir.Path() / name, std::ios::binary);
            // Existing log files are written in the listener's own layout, with the mark and
            // CRLF-ended lines, so Folder can parse them later; .bak gets only the raw text.
            out << (name == "QVPackager.bak" ? "" : kBom);
            for (const auto& message : content)
            {
                out << (name == "QVPackager.bak"
                            ? message
                            : "2024-01-01T00:00:00.0000000Z 0001 I LogTests.cpp:7 " + message + "\r\n");
            }
        }
        const std::u16string path = U16((dir.Path() / "QVPackager.log").string());
        CLogWriterTraceListener listener(path.c_str(), u"NativeLog", c.size, c.files);
        for (int i = 1; i <= c.events; ++i)
        {
            Trace(listener, "e" + std::to_string(i));
        }
        // Rotation renames the older files, but the listener keeps writing to the configured path.
        EXPECT_EQ(path, listener.GetCurrentPath());
        // Close releases the file, so the folder read below sees every record written.
        listener.Close();
        EXPECT_EQ(c.after, Folder(dir.Path()));
    }
}

// Each loop pass builds and destroys its own listener, so the second one opens a file that already
// holds the mark and one record. Messages then fails unless the second listener appended without
// writing a new mark.
TEST(CLogWriterTraceListener, AppendsToAnExistingFileWithoutASecondMark)
{
    QVTest::CTempDir dir;
    const std::u16string path = U16((dir.Path() / "app.log").string());
    for (const char* message : {"first", "second"})
    {
        CLogWriterTraceListener listener(path.c_str(), u"log", -1, 1);
        Trace(listener, message);
    }
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), Messages(dir.Path() / "app.log"));
}

// ParseFileName replaces each |NAME| token. Environment variables become their value, USERNAME in
// any letter case becomes user@domain of the current account, and LOGDIRECTORY becomes the log
// directory. A lone pipe, as in a|b.log, stays as text.
TEST(CLogWriterTraceListener, FileNameTokens)
{
    QVTest::CScopedEnvironment variable("QV_TEST_LOG_HOME", "/var/qv");
    QVTest::CScopedEnvironment unset("QV_TEST_LOG_UNSET", std::nullopt);
    std::u16string user, domain;
    // The expected account text is built from the current user's SID lookup, as user@domain.
    QVCore::CEnvironment::GetUserSid().LookupAccount(user, domain);
    const std::u16string account = user + u"@" + domain;
    struct SCase
    {
        const char16_t* fileName;
        std::u16string expected;
    };
    // Without a configuration document the log directory is ".".
    for (const SCase& c : {SCase{u"|QV_TEST_LOG_HOME|/qv.log", u"/var/qv/qv.log"},
                           SCase{u"|LOGDIRECTORY|\\|USERNAME|.log", u".\\" + account + u".log"},
                           SCase{u"|username|-|UserName|", account + u"-" + account},
                           SCase{u"plain.log", u"plain.log"}, SCase{u"a|b.log", u"a|b.log"}})
    {
        EXPECT_EQ(c.expected, CLogWriterTraceListener::ParseFileName(c.fileName));
    }
    // An unset variable, an empty token between two pipes and the mixed-case LogDirectory all
    // raise an argument exception. Its parameter is fileName, and its message quotes both the
    // token and the whole file name.
    for (const auto& [fileName, token] :
         {std::pair{u"/tmp/|QV_TEST_LOG_UNSET|.log", u"QV_TEST_LOG_UNSET"}, std::pair{u"x||y", u""},
          std::pair{u"|LogDirectory|", u"LogDirectory"}})
    {
        auto raised = QVTest::Raised<QVCore::CArgumentException>(
            [&] { CLogWriterTraceListener::ParseFileName(fileName); });
        ASSERT_TRUE(raised);
        EXPECT_EQ(u"fileName", raised->GetParamName());
        EXPECT_EQ(u"Invalid token '" + std::u16string(token) + u"' in file name '" + fileName + u"'.",
                  raised->GetRawMessage());
    }
}

TEST(CLogWriterTraceListener, ArgumentChecks)
{
    struct SCase
    {
        std::int64_t size;
        std::uint32_t files;
        const char16_t* param;
    };
    // A size of 0 or below -1 and a file count of 0 are out of range; -1 alone means no size
    // limit, as the rotation cases use.
    for (const SCase& c : {SCase{0, 1, u"maximumFileSizem"}, SCase{-2, 5, u"maximumFileSizem"},
                           SCase{100, 0, u"maximumNumberOfFiles"}})
    {
        auto raised = QVTest::Raised<QVCore::CArgumentOutOfRangeException>(
            [&] { CLogWriterTraceListener(u"x.log", u"log", c.size, c.files); });
        ASSERT_TRUE(raised);
        EXPECT_EQ(c.param, raised->GetParamName());
    }
    // A null listener name is rejected, whereas a null file name gives a listener that accepts
    // events and writes nothing.
    EXPECT_TRUE(QVTest::Raised<QVCore::CArgumentNullException>(
        [] { CLogWriterTraceListener(u"x.log", nullptr, -1, 1); }));
    // No file name: a listener that writes nothing.
    CLogWriterTraceListener disabled(nullptr, u"log", -1, 1);
    Trace(disabled, "dropped");
    EXPECT_EQ(u"", disabled.GetCurrentPath());
}

TEST(CLogWriterTraceListener, UnusablePathsDisableTheListener)
{
    QVTest::CTempDir dir;
    std::ofstream(dir.Path() / "plain-file") << "x";
    // A file in a missing folder, a path below a regular file, and a folder itself cannot be
    // opened. Each listener must take two events without raising and report an empty current path.
    for (const fs::path& path :
         {dir.Path() / "missing" / "a.log", dir.Path() / "plain-file" / "a.log", dir.Path()})
    {
        const std::u16string name = U16(path.string());
        CLogWriterTraceListener listener(name.c_str(), u"log", 1000, 3);
        Trace(listener, "dropped");
        Trace(listener, "dropped");
        EXPECT_EQ(u"", listener.GetCurrentPath()) << path;
    }
    // The listener must not create missing parent folders.
    EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
}

TEST(CLogWriterTraceListener, ThreadsWriteWholeRecords)
{
    QVTest::CTempDir dir;
    const std::u16string path = U16((dir.Path() / "threads.log").string());
    // Rotation on, so that records also cross file changes.
    CLogWriterTraceListener listener(path.c_str(), u"log", 64 * 1024, 100);
    // Four threads of 1000 events on one listener with a 64 KiB limit: thousands of records fill
    // several files, so rotation happens under contention, while the count of 100 files keeps
    // every one of them.
    constexpr int kThreads = 4;
    constexpr int kEvents = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < kEvents; ++i)
                {
                    Trace(listener, "t" + std::to_string(t) + "-" + std::to_string(i));
                }
            });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    listener.Close();
    std::set<std::string> seen;
    std::size_t files = 0;
    for (const auto& [name, messages] : Folder(dir.Path()))
    {
        ++files;
        seen.insert(messages.begin(), messages.end());
    }
    // More than one file shows that rotation took place. The set of distinct messages must hold
    // all 4000, and Messages has already failed the test for any record that is not a whole line.
    EXPECT_GT(files, 1u);
    EXPECT_EQ(static_cast<std::size_t>(kThreads * kEvents), seen.size());
}

TEST(CLogWriterTraceListener, SecondProcessOnTheSameFileDisablesItself)
{
    QVTest::CTempDir dir;
    const std::u16string path = U16((dir.Path() / "shared.log").string());
    CLogWriterTraceListener first(path.c_str(), u"log", -1, 1);
    Trace(first, "before");

    // The child process opens a second listener on the file the parent still holds. It must
    // disable itself instead of writing, and it reports the outcome through its exit status,
    // because its own expectations would not reach the parent.
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0)
    {
        CLogWriterTraceListener second(path.c_str(), u"log", -1, 1);
        Trace(second, "intruder");
        // _exit ends the child without running exit handlers or flushing stdio buffers copied from
        // the parent, so the child neither tears down the test framework's state nor repeats its
        // output.
        _exit(second.GetCurrentPath().empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "the second writer stayed enabled";

    Trace(first, "after");
    EXPECT_EQ(path, first.GetCurrentPath());
    first.Close();
    // Only the parent's records are in the file; the intruder's line never reached it.
    EXPECT_EQ((std::vector<std::string>{"before", "after"}), Messages(dir.Path() / "shared.log"));

    // Once the first writer has closed, another may take the file.
    CLogWriterTraceListener third(path.c_str(), u"log", -1, 1);
    Trace(third, "third");
    // Once Close has released the file, a new listener can take it and stays enabled.
    EXPECT_EQ(path, third.GetCurrentPath());
}

} // namespace
