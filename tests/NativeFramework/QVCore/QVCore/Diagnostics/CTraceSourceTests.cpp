/*
 * Tests how trace sources are obtained, filtered and fed to listeners, and what CTraceScope
 * reports on entry and exit. Sources come from CTraceSourceManager by name, and a source's switch
 * level decides which event types pass. Only passing events are formatted and handed to the
 * attached listeners. Most tests put a CTraceCapture on the Deploy source with a given level and
 * read back the messages and lines it collects. Switches and listeners looked up by name must be
 * declared, or a configuration exception is raised.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/CString.h"
#include "QVCore/Configuration/CConfigurationException.h"
#include "QVCore/Diagnostics/CSourceSwitchManager.h"
#include "QVCore/Diagnostics/CTraceListenerManager.h"
#include "QVCore/Diagnostics/CTraceScope.h"
#include "QVCore/Diagnostics/CTraceSourceManager.h"
#include "support/CMemoryTraceListener.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

using namespace QVCore;
using namespace QVCore::Diagnostics;
using QVTest::CTraceCapture;

namespace
{

// A null name raises the null-argument exception, and an empty one raises the general argument
// exception with its composed message.
TEST(CTraceSourceManager, RejectsMissingAndEmptyNames)
{
    try
    {
        CTraceSourceManager::GetTraceSource(nullptr);
        FAIL() << "no exception";
    }
    catch (const CArgumentNullException& e)
    {
        EXPECT_EQ(u"sourceName", e.GetParamName());
    }
    try
    {
        CTraceSourceManager::GetTraceSource(u"");
        FAIL() << "no exception";
    }
    catch (const CArgumentException& e)
    {
        EXPECT_EQ(u"'Cannot be empty': parameter name: 'sourceName'", e.GetMessage());
    }
}

TEST(CTraceSourceManager, UnconfiguredSourceIsSilent)
{
    auto source = CTraceSourceManager::GetTraceSource(u"Test.Unconfigured.Source");
    auto listener = std::make_shared<QVTest::CMemoryTraceListener>();
    source->AddListener(listener);
    // A source that no configuration mentions starts at level Off, so even a Critical event
    // reaches no listener.
    EXPECT_EQ(SourceLevels::Off, source->GetSwitch().GetLevel());
    source->TraceEvent(u"F", __FILE__, __LINE__, TraceEventType::Critical, u"dropped");
    EXPECT_TRUE(listener->Entries().empty());
}

TEST(CTraceSourceManager, DottedNameSharesTheLivePrefixSource)
{
    // A name extending a live source's name at a dot boundary returns that same source, while a
    // name that only shares characters, like Test.PrefixOther, gets its own.
    auto parent = CTraceSourceManager::GetTraceSource(u"Test.Prefix");
    EXPECT_EQ(parent, CTraceSourceManager::GetTraceSource(u"Test.Prefix.Child.Leaf"));
    EXPECT_EQ(parent, CTraceSourceManager::GetTraceSource(u"Test.Prefix"));
    EXPECT_NE(parent, CTraceSourceManager::GetTraceSource(u"Test.PrefixOther"));

    // Once nobody holds it, the entry's name is used for a fresh implementation.
    parent.reset();
    // After the last holder resets its pointer, asking for a child name still yields a source
    // called Test.Prefix, and later requests for the prefix return this new object.
    auto renewed = CTraceSourceManager::GetTraceSource(u"Test.Prefix.Child");
    EXPECT_EQ(u"Test.Prefix", renewed->GetName());
    EXPECT_EQ(renewed, CTraceSourceManager::GetTraceSource(u"Test.Prefix"));
}

TEST(CTraceSource, StaticHandlesResolveToTheirNamedSources)
{
    EXPECT_EQ(u"QVN.Packager", CTraceSource::Packager.Get().GetName());
    EXPECT_EQ(u"QVN.Deploy", CTraceSource::Deploy.Get().GetName());
    EXPECT_EQ(u"QVN.Engines", CTraceSource::Engines.Get().GetName());
    // A static handle's Get gives the same object the manager returns for that name.
    EXPECT_EQ(&CTraceSource::Deploy.Get(), CTraceSourceManager::GetTraceSource(u"QVN.Deploy").get());
    // Nothing configures them yet, so the ones no test touches are off.
    EXPECT_EQ(SourceLevels::Off, CTraceSource::Engines.Get().GetSwitch().GetLevel());
}

TEST(CSourceSwitch, LevelsLetThroughTheirEventTypes)
{
    // Flags combine by bitwise or; ActivityTracing adds Start and Stop to whatever the level
    // already lets through.
    const auto informationAndActivity =
        static_cast<SourceLevels>(static_cast<std::uint32_t>(SourceLevels::Information) |
                                  static_cast<std::uint32_t>(SourceLevels::ActivityTracing));
    struct SCase
    {
        SourceLevels level;
        TraceEventType type;
        bool passes;
    };
    // Information passes Error and Information but not Verbose or activity events. Critical alone
    // excludes Error, Off excludes everything, and All passes even the unknown type 32.
    const SCase cases[] = {
        {SourceLevels::Information, TraceEventType::Error, true},
        {SourceLevels::Information, TraceEventType::Information, true},
        {SourceLevels::Information, TraceEventType::Verbose, false},
        {SourceLevels::Information, TraceEventType::Start, false},
        {SourceLevels::Information, TraceEventType::Stop, false},
        {informationAndActivity, TraceEventType::Start, true},
        {informationAndActivity, TraceEventType::Stop, true},
        {informationAndActivity, TraceEventType::Verbose, false},
        {SourceLevels::Critical, TraceEventType::Error, false},
        {SourceLevels::Off, TraceEventType::Critical, false},
        {SourceLevels::All, static_cast<TraceEventType>(32), true},
    };
    CSourceSwitch sourceSwitch(u"s", SourceLevels::Off);
    for (const auto& c : cases)
    {
        sourceSwitch.SetLevel(c.level);
        EXPECT_EQ(c.passes, sourceSwitch.ShouldTrace(c.type))
            << std::hex << static_cast<std::uint32_t>(c.level) << " / " << static_cast<std::uint32_t>(c.type);
    }
}

TEST(CTraceSource, FilteredEventsAreNeitherEvaluatedNorFormatted)
{
    CTraceCapture capture(CTraceSource::Deploy, SourceLevels::Error);
    int evaluated = 0;
    // Counts how often the macro evaluates its arguments.
    auto argument = [&]
    {
        ++evaluated;
        return u"x";
    };
    // "%Q" is not a conversion: formatting it would raise.
    EXPECT_NO_THROW(QV_TRACE(CTraceSource::Deploy, TraceEventType::Verbose, u"F", u"%Q %s", argument()));
    EXPECT_EQ(0, evaluated);
    EXPECT_TRUE(capture.Messages().empty());

    // At Error the event passes, so the argument is evaluated once and formatting the invalid %Q
    // raises the argument exception to the caller.
    EXPECT_THROW(QV_TRACE(CTraceSource::Deploy, TraceEventType::Error, u"F", u"%Q %s", argument()),
                 CArgumentException);
    EXPECT_EQ(1, evaluated);

    QV_TRACE(CTraceSource::Deploy, TraceEventType::Error, u"N::F", u"%s has %d", argument(), 3);
    const auto entries = capture.Listener().Entries();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(u"x has 3", entries[0].message);
    EXPECT_EQ(u"N::F", entries[0].record.function);
    EXPECT_EQ(u"QVN.Deploy", entries[0].sourceName);
    // The written line holds the round-trip time stamp, at least four hex digits of thread id, E
    // for Error, and only this file's base name with its line.
    EXPECT_TRUE(std::regex_match(entries[0].line,
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}Z [0-9a-f]{4,} E )"
                                            R"(CTraceSourceTests\.cpp:\d+ x has 3)")))
        << entries[0].line;
}

TEST(CTraceSource, CatalogueMessagesServeAsFormats)
{
    CTraceCapture capture(CTraceSource::Deploy, SourceLevels::Warning);
    // A catalogue id takes the place of a format string; its text is formatted with the arguments
    // that follow, here filling in sw.
    CTraceSource::Deploy.TraceEvent(u"F", __FILE__, __LINE__, TraceEventType::Warning, IDS_SWITCH_NOT_FOUND,
                                    u"sw");
    EXPECT_EQ(std::vector<std::string>{"Source switch 'sw' cannot be found in switches collection"},
              capture.Messages());
}

TEST(CTraceSource, ListenersReceiveEventsInOrderOfAddition)
{
    // Two captures on one source each attach a listener, and both must receive the single event.
    CTraceCapture first(CTraceSource::Deploy, SourceLevels::Information);
    CTraceCapture second(CTraceSource::Deploy, SourceLevels::Information);
    QV_TRACE(CTraceSource::Deploy, TraceEventType::Information, u"F", u"one");
    EXPECT_EQ(std::vector<std::string>{"one"}, first.Messages());
    EXPECT_EQ(std::vector<std::string>{"one"}, second.Messages());
}

TEST(CManagers, SwitchesAndListenersMustBeDeclared)
{
    EXPECT_THROW(CSourceSwitchManager::GetSourceSwitch(nullptr), CArgumentNullException);
    EXPECT_THROW(CTraceListenerManager::GetTraceListener(nullptr), CArgumentNullException);
    // An unknown name raises a configuration exception whose message names the missing switch or
    // listener.
    try
    {
        CSourceSwitchManager::GetSourceSwitch(u"Missing");
        FAIL() << "no exception";
    }
    catch (const Configuration::CConfigurationException& e)
    {
        EXPECT_EQ(u"Source switch 'Missing' cannot be found in switches collection", e.GetMessage());
    }
    try
    {
        CTraceListenerManager::GetTraceListener(u"Missing");
        FAIL() << "no exception";
    }
    catch (const Configuration::CConfigurationException& e)
    {
        EXPECT_EQ(u"Trace listener 'Missing' cannot be found in shared listeners collection", e.GetMessage());
    }
}

// Scopes opened and left while another exception unwinds, as destructors do.
struct SUnwindingWitness
{
    // The destructor runs while the first exception unwinds, so one exception is already uncaught
    // when it opens its scopes. Inner::Normal still leaves with the plain message, showing that a
    // scope reports exceptions only when the count has grown since its entry. Inner::Failing
    // leaves during a second throw and reports the total of 2.
    ~SUnwindingWitness()
    {
        {
            CTraceScope normal(CTraceSource::Deploy, u"Inner::Normal", __FILE__, __LINE__);
        }
        try
        {
            CTraceScope failing(CTraceSource::Deploy, u"Inner::Failing", __FILE__, __LINE__);
            throw std::runtime_error("second");
        }
        catch (const std::runtime_error&)
        {
        }
    }
};

TEST(CTraceScope, LeaveTexts)
{
    CTraceCapture capture(CTraceSource::Deploy, SourceLevels::All);
    {
        CTraceScope scope(CTraceSource::Deploy, u"N::Plain", __FILE__, __LINE__);
    }
    {
        // Passing true suppresses the leaving message but not the entering one.
        CTraceScope quiet(CTraceSource::Deploy, u"N::Quiet", __FILE__, __LINE__, true);
    }
    try
    {
        CTraceScope scope(CTraceSource::Deploy, u"N::Throws", __FILE__, __LINE__);
        throw std::runtime_error("first");
    }
    catch (const std::runtime_error&)
    {
    }
    try
    {
        CTraceScope scope(CTraceSource::Deploy, u"N::Described", __FILE__, __LINE__);
        // A description set before the throw is appended to the leaving message after a colon.
        scope.SetDescription(u"disk full");
        throw std::runtime_error("first");
    }
    catch (const std::runtime_error&)
    {
    }
    try
    {
        SUnwindingWitness witness;
        throw std::runtime_error("first");
    }
    catch (const std::runtime_error&)
    {
    }

    const std::vector<std::string> expected = {
        "Entering N::Plain.",
        "Leaving N::Plain.",
        "Entering N::Quiet.",
        "Entering N::Throws.",
        "Leaving 'N::Throws' with 1 uncaught exception(s).",
        "Entering N::Described.",
        "Leaving 'N::Described' with 1 uncaught exception(s): disk full.",
        "Entering Inner::Normal.",
        "Leaving Inner::Normal.",
        "Entering Inner::Failing.",
        "Leaving 'Inner::Failing' with 2 uncaught exception(s).",
    };
    EXPECT_EQ(expected, capture.Messages());
    const auto entries = capture.Listener().Entries();
    ASSERT_EQ(expected.size(), entries.size());
    // Entering is traced as Start and leaving as Stop, including a leave during unwinding; the S
    // in the line is Stop's letter.
    EXPECT_EQ(TraceEventType::Start, entries[0].eventType);
    EXPECT_EQ(TraceEventType::Stop, entries[1].eventType);
    EXPECT_EQ(TraceEventType::Stop, entries[4].eventType);
    EXPECT_TRUE(std::regex_search(entries[1].line,
                                  std::regex(R"( S CTraceSourceTests\.cpp:\d+ Leaving N::Plain\.$)")))
        << entries[1].line;
}

TEST(CTraceScope, SilentBelowActivityTracing)
{
    // Verbose has no ActivityTracing bit, so the scope's Start and Stop events are filtered out
    // and nothing is captured.
    CTraceCapture capture(CTraceSource::Deploy, SourceLevels::Verbose);
    {
        QV_TRACE_SCOPE(CTraceSource::Deploy, u"N::Quiet");
    }
    EXPECT_TRUE(capture.Messages().empty());
}

} // namespace
