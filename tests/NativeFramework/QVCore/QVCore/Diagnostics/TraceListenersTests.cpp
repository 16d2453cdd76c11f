/*
 * Tests the diagnostics listeners: how CTraceListenerManager picks a listener class from its type
 * text, how it hands out one shared NativeLog listener, how the console listener writes text lines
 * to a file descriptor, and how the event provider listener and CEventLog write through an
 * ISystemLog. Two implementations of that interface replace the system log: one records every
 * call, the other throws while a flag is set and counts attempts. Every traced event uses the same
 * fixed record, so each expected line ends in a one-letter type and Listener.cpp:12.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/CEnvironment.h"
#include "QVCore/CString.h"
#include "QVCore/Diagnostics/CConsoleTraceListener.h"
#include "QVCore/Diagnostics/CEventLog.h"
#include "QVCore/Diagnostics/CEventProviderTraceListener.h"
#include "QVCore/Diagnostics/CLogWriterTraceListener.h"
#include "QVCore/Diagnostics/CTraceListenerManager.h"
#include "QVWin32/CWin32Exception.h"
#include "support/Raised.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <syslog.h>
#include <unistd.h>

#include <typeinfo>
#include <vector>

using namespace QVCore::Diagnostics;
using QVCore::CString;

namespace
{

struct SLogEntry
{
    int severity;
    std::string ident;
    std::string message;
};

// Keeps every Write call in order and never fails, so tests can check severity, ident and message.
class CCapturedSystemLog final : public QVWin32::ISystemLog
{
public:
    void Write(int severity, const std::string& ident, const std::string& message) override
    {
        entries.push_back({severity, ident, message});
    }
    std::vector<SLogEntry> entries;
};

CTraceRecord Record()
{
    // Only the base name of this path reaches the output, as the Listener.cpp:12 checks show.
    return CTraceRecord::Now(u"F", u"/src/Listener.cpp", 12);
}

TEST(TraceListenerFactory, TypeTextChoosesTheListener)
{
    QVTest::CTempDir dir;
    const std::u16string file = CString::ToWideChar((dir.Path() / "f.log").string());
    struct SCase
    {
        const char16_t* type;
        std::u16string initializeData;
        const std::type_info& expected;
    };
    // Only the exact texts FileLog and EventProvider pick a special class; lower-case filelog, an
    // empty type and any other text all yield a console listener.
    for (const SCase& c : {SCase{u"FileLog", file, typeid(CLogWriterTraceListener)},
                           SCase{u"EventProvider", u"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
                                 typeid(CEventProviderTraceListener)},
                           SCase{u"filelog", file, typeid(CConsoleTraceListener)},
                           SCase{u"", u"", typeid(CConsoleTraceListener)},
                           SCase{u"TextWriter", u"x", typeid(CConsoleTraceListener)}})
    {
        const auto listener =
            CTraceListenerManager::CreateTraceListener(u"name", c.type, c.initializeData, -1, 1);
        EXPECT_EQ(c.expected, typeid(*listener)) << CString::ToMultiByte(c.type);
        EXPECT_EQ(u"name", listener->GetName());
    }
    // A null name is refused, and an EventProvider whose initializeData does not parse as a GUID
    // is refused as a bad argument.
    EXPECT_TRUE(QVTest::Raised<QVCore::CArgumentNullException>(
        [] { CTraceListenerManager::CreateTraceListener(nullptr, u"FileLog", u"x.log", -1, 1); }));
    EXPECT_TRUE(QVTest::Raised<QVCore::CArgumentException>(
        [] { CTraceListenerManager::CreateTraceListener(u"etw", u"EventProvider", u"not a guid", -1, 1); }));
}

TEST(TraceListenerManager, NativeLogIsSharedWhileAlive)
{
    QVTest::CTempDir dir;
    const std::u16string file = CString::ToWideChar((dir.Path() / "QVPackager.log").string());
    // The first call creates a log writer named NativeLog on the given file; a later call with
    // another path and limits returns that same object, its path unchanged, while the first
    // reference lives.
    auto first = CTraceListenerManager::GetTraceListener(file.c_str(), 1024 * 1024, 5);
    ASSERT_NE(nullptr, std::dynamic_pointer_cast<CLogWriterTraceListener>(first));
    EXPECT_EQ(u"NativeLog", first->GetName());
    EXPECT_EQ(first, CTraceListenerManager::GetTraceListener(u"other.log", -1, 1));
    EXPECT_EQ(file, std::static_pointer_cast<CLogWriterTraceListener>(first)->GetCurrentPath());

    auto missing = QVTest::Raised<QVCore::CArgumentNullException>(
        [] { CTraceListenerManager::GetTraceListener(nullptr, -1, 1); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(u"initializeData", missing->GetParamName());
    // Arguments are still checked while the shared listener exists: a size of 0 is rejected rather
    // than answered with the existing listener.
    auto size = QVTest::Raised<QVCore::CArgumentOutOfRangeException>(
        [&] { CTraceListenerManager::GetTraceListener(file.c_str(), 0, 5); });
    ASSERT_TRUE(size);
    EXPECT_EQ(u"maximumFileSizem", size->GetParamName());
}

TEST(CConsoleTraceListener, WritesEachRecordAsAUtf8Line)
{
    int pipe[2];
    ASSERT_EQ(0, ::pipe(pipe));
    {
        CConsoleTraceListener console(u"console", pipe[1]);
        console.TraceEvent(Record(), u"S", TraceEventType::Warning, 0, u"caf\u00e9");
        console.TraceEvent(Record(), u"S", TraceEventType::Error, 0, u"second");
    }
    ::close(pipe[1]);
    std::string output;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
    {
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe[0]);
    const auto first = output.find('\n');
    ASSERT_NE(std::string::npos, first);
    // é arrives as the UTF-8 bytes C3 A9, and console lines end in \n alone, unlike the \r\n of
    // the file log.
    EXPECT_TRUE(output.substr(0, first).ends_with(" W Listener.cpp:12 caf\xC3\xA9")) << output;
    EXPECT_TRUE(output.ends_with(" E Listener.cpp:12 second\n")) << output;

    // A listener on descriptor -1 is built without error; the CWin32Exception comes only when it
    // writes.
    CConsoleTraceListener closed(u"console", -1);
    EXPECT_TRUE(QVTest::Raised<QVWin32::CWin32Exception>(
        [&] { closed.TraceEvent(Record(), u"S", TraceEventType::Error, 0, u"x"); }));
}

TEST(CEventProviderTraceListener, WritesRecordsUntilClosed)
{
    CCapturedSystemLog log;
    CEventProviderTraceListener provider(u"etw", u"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", log);
    provider.TraceEvent(Record(), u"S", TraceEventType::Information, 0, u"hello");
    // After Close further events are dropped quietly, so only the first reaches the log.
    provider.Close();
    provider.TraceEvent(Record(), u"S", TraceEventType::Information, 0, u"after close");
    ASSERT_EQ(1u, log.entries.size());
    EXPECT_EQ(LOG_INFO, log.entries[0].severity);
    EXPECT_EQ("QVN", log.entries[0].ident);
    // The message starts with the provider GUID in braces and ends with the formatted record;
    // Information maps to LOG_INFO under the ident QVN.
    EXPECT_TRUE(log.entries[0].message.starts_with("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0} "));
    EXPECT_TRUE(log.entries[0].message.ends_with(" I Listener.cpp:12 hello"));
}

// A system log whose socket is missing or refuses the datagram while `refusing` is set.
class CRefusingSystemLog final : public QVWin32::ISystemLog
{
public:
    // Throws on every call while refusing is set; attempts counts each call, refused or not, and
    // written keeps only accepted messages.
    void Write(int, const std::string&, const std::string& message) override
    {
        ++attempts;
        if (refusing)
        {
            throw QVWin32::CWin32Exception(2, std::nullopt, QV_SITE(u"CRefusingSystemLog::Write"));
        }
        written.push_back(message);
    }
    bool refusing = true;
    int attempts = 0;
    std::vector<std::string> written;
};

TEST(CEventProviderTraceListener, RecordsTheSystemLogRefusesAreDroppedAndLaterOnesWritten)
{
    CRefusingSystemLog log;
    CEventProviderTraceListener provider(u"etw", u"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", log);
    EXPECT_NO_THROW(provider.TraceEvent(Record(), u"S", TraceEventType::Error, 0, u"lost"));
    EXPECT_NO_THROW(provider.TraceEvent(Record(), u"S", TraceEventType::Error, 0, u"lost too"));
    log.refusing = false;
    provider.TraceEvent(Record(), u"S", TraceEventType::Error, 0, u"kept");
    // Three attempts for three events show refused records are neither retried nor queued: once
    // the log accepts again, only the new record is written.
    EXPECT_EQ(3, log.attempts);
    ASSERT_EQ(1u, log.written.size());
    EXPECT_TRUE(log.written[0].ends_with(" E Listener.cpp:12 kept"));
}

TEST(CEventLog, ErrorEntriesCarryTheUserSid)
{
    CCapturedSystemLog log;
    // WriteEntry puts the user SID in brackets first, joins the strings with newlines and writes
    // at LOG_ERR with the source name as ident.
    CEventLog(u"QVN", log).WriteEntry({u"first", u"second"});
    ASSERT_EQ(1u, log.entries.size());
    EXPECT_EQ(LOG_ERR, log.entries[0].severity);
    EXPECT_EQ("QVN", log.entries[0].ident);
    EXPECT_EQ("[" + CString::ToMultiByte(QVCore::CEnvironment::GetUserSid().ToString()) + "]\nfirst\nsecond",
              log.entries[0].message);

    // Both an empty and a null source are refused at construction, the empty one with param name
    // source.
    auto empty = QVTest::Raised<QVCore::CArgumentException>([&] { CEventLog(u"", log); });
    ASSERT_TRUE(empty);
    EXPECT_EQ(u"source", empty->GetParamName());
    EXPECT_TRUE(QVTest::Raised<QVCore::CArgumentNullException>([&] { CEventLog(nullptr, log); }));
}

} // namespace
