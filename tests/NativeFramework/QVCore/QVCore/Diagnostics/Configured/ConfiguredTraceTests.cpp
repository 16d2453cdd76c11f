// The trace core driven by a configuration document. The document is process-wide and read once,
// so this program sets QV_CONFIG_FILE before its first trace call and every test shares it.
#include "QVCore/CString.h"
#include "QVCore/Configuration/CConfigurationException.h"
#include "QVCore/Diagnostics/CConsoleTraceListener.h"
#include "QVCore/Diagnostics/CLogWriterTraceListener.h"
#include "QVCore/Diagnostics/CSourceSwitchManager.h"
#include "QVCore/Diagnostics/CTraceListenerManager.h"
#include "QVCore/Diagnostics/CTraceSourceManager.h"
#include "support/Raised.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace QVCore::Diagnostics;
namespace fs = std::filesystem;

namespace
{

// Registered as a global environment, so gtest runs SetUp once before the first test; the
// directory is kept in a static so every test can reach the log, and it lives until the process
// ends.
class ConfiguredEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        dir_ = std::make_unique<QVTest::CTempDir>();
        // The first test expects the file listener on this directory's configured.log, so
        // |QV_TEST_LOG_ROOT| must resolve to the variable set below and |LOGDIRECTORY| to the
        // logDirectory attribute.
        std::ofstream(dir_->Path() / "host.config") << R"(<?xml version="1.0" encoding="utf-8"?>
<configuration>
  <configSections>
    <sectionGroup name="qv">
      <section name="qv.diagnostics" type="QV.Core.Diagnostics.Configuration.QVDiagnosticsSection,QV.Core.Win"/>
    </sectionGroup>
  </configSections>
  <qv><qv.diagnostics logDirectory="|QV_TEST_LOG_ROOT|"/></qv>
  <system.diagnostics>
    <sharedListeners>
      <add name="file" type="FileLog" initializeData="|LOGDIRECTORY|/configured.log"
           maximumFileSize="100000" maximumNumberOfFiles="3"/>
      <add name="console" type="filelog"/>
    </sharedListeners>
    <sources>
      <source name="Test.Configured" switchValue="Information">
        <listeners><add name="file"/></listeners>
      </source>
      <source name="Test.Shared" switchName="sharedSwitch"><listeners><add name="file"/></listeners></source>
      <source name="Test.Broken" switchName="undeclared"/>
      <source name="Test.BadListener" switchValue="All"><listeners><add name="nowhere"/></listeners></source>
    </sources>
    <switches><add name="sharedSwitch" value="Warning, ActivityTracing"/></switches>
  </system.diagnostics>
</configuration>
)";
        // The trailing 1 makes setenv replace any value already in the environment.
        setenv("QV_TEST_LOG_ROOT", dir_->Path().c_str(), 1);
        setenv("QV_CONFIG_FILE", (dir_->Path() / "host.config").c_str(), 1);
    }

    static fs::path LogFile() { return dir_->Path() / "configured.log"; }

private:
    static inline std::unique_ptr<QVTest::CTempDir> dir_;
};

// The result is kept only so that the registration runs during static initialisation; gtest owns
// the object.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ConfiguredEnvironment);

std::string LogText()
{
    // Binary mode keeps the listener's \r\n line ends intact for the checks.
    std::ifstream in(ConfiguredEnvironment::LogFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ConfiguredTrace, SourcesTakeTheirSwitchAndListenersFromTheDocument)
{
    // No source Test.Configured.Child is declared, yet the returned source is named
    // Test.Configured: a dotted name falls back to its nearest declared parent and takes that
    // parent's switch and listeners.
    const auto child = CTraceSourceManager::GetTraceSource(u"Test.Configured.Child");
    EXPECT_EQ(u"Test.Configured", child->GetName());
    EXPECT_EQ(SourceLevels::Information, child->GetSwitch().GetLevel());
    // At the Information level the Error event is written and the Verbose one is filtered out
    // before reaching the file.
    child->TraceEvent(u"F", "/src/Configured.cpp", 3, TraceEventType::Error, u"error passes");
    child->TraceEvent(u"F", "/src/Configured.cpp", 4, TraceEventType::Verbose, u"verbose dropped");

    const auto shared = CTraceSourceManager::GetTraceSource(u"Test.Shared");
    EXPECT_EQ(u"sharedSwitch", shared->GetSwitch().GetName());
    // switchName gives the source the very switch object that CSourceSwitchManager returns for
    // that name.
    EXPECT_EQ(&shared->GetSwitch(), CSourceSwitchManager::GetSourceSwitch(u"sharedSwitch").get());
    // The value "Warning, ActivityTracing" combines two parts: Start passes through
    // ActivityTracing, while Information is below Warning and is dropped.
    shared->TraceEvent(u"F", "/src/Configured.cpp", 5, TraceEventType::Start, u"start passes");
    shared->TraceEvent(u"F", "/src/Configured.cpp", 6, TraceEventType::Information, u"information dropped");

    // Both sources write through the one shared listener.
    const auto file =
        std::dynamic_pointer_cast<CLogWriterTraceListener>(CTraceListenerManager::GetTraceListener(u"file"));
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(QVCore::CString::ToWideChar(ConfiguredEnvironment::LogFile().string()), file->GetCurrentPath());
    const std::string text = LogText();
    EXPECT_NE(std::string::npos, text.find(" E Configured.cpp:3 error passes\r\n"));
    EXPECT_NE(std::string::npos, text.find(" S Configured.cpp:5 start passes\r\n"));
    EXPECT_EQ(std::string::npos, text.find("dropped"));
}

TEST(ConfiguredTrace, TypeTextIsComparedExactly)
{
    // "console" is declared with type "filelog"; lower case does not match FileLog, so a console
    // listener is built.
    EXPECT_NE(nullptr, std::dynamic_pointer_cast<CConsoleTraceListener>(
                           CTraceListenerManager::GetTraceListener(u"console")));
}

TEST(ConfiguredTrace, UndeclaredSwitchesAndListenersAreConfigurationErrors)
{
    struct SCase
    {
        const char16_t* source;
        const char16_t* message;
    };
    // Each source names a switch or listener that its collection lacks; resolving it must raise a
    // configuration exception with exactly this raw message.
    for (const SCase& c :
         {SCase{u"Test.Broken", u"Source switch 'undeclared' cannot be found in switches collection"},
          SCase{u"Test.BadListener",
                u"Trace listener 'nowhere' cannot be found in shared listeners collection"}})
    {
        auto raised = QVTest::Raised<QVCore::Configuration::CConfigurationException>(
            [&] { CTraceSourceManager::GetTraceSource(c.source); });
        ASSERT_TRUE(raised);
        EXPECT_EQ(c.message, raised->GetRawMessage());
    }
}

} // namespace
