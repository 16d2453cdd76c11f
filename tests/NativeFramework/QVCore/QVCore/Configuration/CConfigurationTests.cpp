#include "QVCore/CArgumentException.h"
#include "QVCore/CString.h"
#include "QVCore/Configuration/CConfiguration.h"
#include "QVCore/Configuration/CConfigurationException.h"
#include "QVCore/Diagnostics/Configuration/CQVDiagnosticsSection.h"
#include "QVCore/Diagnostics/Configuration/CSystemDiagnosticsSection.h"
#include "QVWin32/CPEModule.h"
#include "QVXml/CXmlException.h"
#include "support/Raised.h"
#include "support/ScopedEnvironment.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using QVCore::CString;
using QVCore::Configuration::CConfiguration;
using QVCore::Configuration::CConfigurationException;
using QVCore::Diagnostics::SourceLevels;
using QVCore::Diagnostics::Configuration::CQVDiagnosticsSection;
using QVCore::Diagnostics::Configuration::CSystemDiagnosticsSection;
namespace fs = std::filesystem;

namespace
{

constexpr const char* kDeclaration = R"(<configSections><sectionGroup name="qv"><section name="qv.diagnostics"
    type="QV.Core.Diagnostics.Configuration.QVDiagnosticsSection,QV.Core.Win"/></sectionGroup></configSections>)";

// A configuration document in a temporary folder, read the way the process-wide sections are.
class ConfigurationFixture : public ::testing::Test
{
protected:
    fs::path Write(const std::string& name, const std::string& content)
    {
        const fs::path path = dir_.Path() / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    template <class TSection>
    void Load(TSection& section, const char16_t* name, bool testDeclaration, const std::string& body,
              const std::string& file = "app.config")
    {
        const std::u16string path =
            CString::ToWideChar(Write(file, "<configuration>" + body + "</configuration>").string());
        const auto document = CConfiguration::LoadDocument(path.c_str());
        CConfiguration::LoadSection(document, path, name, section, testDeclaration);
    }

    CSystemDiagnosticsSection Diagnostics(const std::string& body)
    {
        CSystemDiagnosticsSection section;
        Load(section, u"system.diagnostics", false, "<system.diagnostics>" + body + "</system.diagnostics>");
        return section;
    }

    std::u16string LogDirectory(const std::string& body)
    {
        CQVDiagnosticsSection section;
        Load(section, u"qv/qv.diagnostics", true, body);
        return section.GetLogDirectory();
    }

    QVTest::CTempDir dir_;
};

TEST_F(ConfigurationFixture, MissingFileGivesDefaults)
{
    const std::u16string path = CString::ToWideChar((dir_.Path() / "absent.config").string());
    const auto document = CConfiguration::LoadDocument(path.c_str());
    CSystemDiagnosticsSection diagnostics;
    CConfiguration::LoadSection(document, path, u"system.diagnostics", diagnostics, false);
    EXPECT_TRUE(diagnostics.GetSources().Items().empty());
    EXPECT_EQ(u"NOT PARSED", diagnostics.GetParseState());
    CQVDiagnosticsSection qv;
    CConfiguration::LoadSection(document, path, u"qv/qv.diagnostics", qv, true);
    EXPECT_EQ(u".", qv.GetLogDirectory());
}

TEST_F(ConfigurationFixture, QVSectionCountsOnlyWhenDeclared)
{
    const std::string section = R"(<qv><qv.diagnostics logDirectory="/var/log/qv"/></qv>)";
    EXPECT_EQ(u"/var/log/qv", LogDirectory(kDeclaration + section));
    EXPECT_EQ(u".", LogDirectory(section));
    EXPECT_EQ(u".", LogDirectory(R"(<configSections><sectionGroup name="qv"><section name="qv.diagnostics"
        type="Other.Type"/></sectionGroup></configSections>)" +
                                 section));
    EXPECT_EQ(u".", LogDirectory(kDeclaration + std::string("<qv/>")));
}

TEST_F(ConfigurationFixture, DiagnosticsElementsAndDefaults)
{
    const CSystemDiagnosticsSection section = Diagnostics(R"(
        <sharedListeners>
            <add name="file" type="FileLog" initializeData="a.log" maximumFileSize="1048576" maximumNumberOfFiles="5"/>
            <add name="console"/>
            <add name="file" type="Console"/>
            <clear/>
        </sharedListeners>
        <sources>
            <source name="QVN" switchValue="Warning, ActivityTracing" propagate="TRUE">
                <listeners><add name="file"/><add name="console"/></listeners>
            </source>
            <source name="QVN.Deploy" switchName="shared" inherit="no"/>
        </sources>
        <switches><add name="shared" value="Information, 1024"/></switches>)");

    const auto* file = section.GetSharedListeners().Find(u"file");
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(u"FileLog", file->GetType());
    EXPECT_EQ(u"a.log", file->GetInitializeData());
    EXPECT_EQ(1048576, file->GetMaximumFileSize());
    EXPECT_EQ(5u, file->GetMaximumNumberOfFiles());
    const auto* console = section.GetSharedListeners().Find(u"console");
    ASSERT_NE(nullptr, console);
    EXPECT_EQ(u"", console->GetType());
    EXPECT_EQ(-1, console->GetMaximumFileSize());
    EXPECT_EQ(1u, console->GetMaximumNumberOfFiles());
    EXPECT_EQ(2u, section.GetSharedListeners().Items().size());

    const auto* qvn = section.GetSources().Find(u"QVN");
    ASSERT_NE(nullptr, qvn);
    EXPECT_EQ(static_cast<SourceLevels>(0xFF07), qvn->GetSwitchValue());
    EXPECT_TRUE(qvn->GetPropagate());
    EXPECT_TRUE(qvn->GetInherit());
    ASSERT_EQ(2u, qvn->GetListeners().size());
    EXPECT_EQ(u"file", qvn->GetListeners()[0].GetName());
    EXPECT_EQ(u"console", qvn->GetListeners()[1].GetName());
    const auto* deploy = section.GetSources().Find(u"QVN.Deploy");
    ASSERT_NE(nullptr, deploy);
    EXPECT_EQ(u"shared", deploy->GetSwitchName());
    EXPECT_EQ(SourceLevels::Off, deploy->GetSwitchValue());
    EXPECT_FALSE(deploy->GetInherit());
    EXPECT_EQ(static_cast<SourceLevels>(0x40F), section.GetSwitches().Find(u"shared")->GetValue());
}

TEST_F(ConfigurationFixture, ElementErrors)
{
    struct SCase
    {
        const char* body;
        const char16_t* message;
    };
    for (const SCase& c : {
             SCase{R"(<sources><source name="A" switchName="s" switchValue="All"/></sources>)",
                   u"Illegal to specify both switchName and switchValue on a trace source."},
             SCase{R"(<sharedListeners><add type="FileLog"/></sharedListeners>)",
                   u"Element 'add' missing required attribute or child element 'name'."},
             SCase{R"(<switches><add name="s"/></switches>)",
                   u"Element 'add' missing required attribute or child element 'value'."},
             SCase{R"(<sources><source name="A"><listeners><add/></listeners></source></sources>)",
                   u"Element 'add' missing required attribute or child element 'name'."},
         })
    {
        auto raised = QVTest::Raised<CConfigurationException>([&] { Diagnostics(c.body); });
        ASSERT_TRUE(raised) << c.body;
        EXPECT_EQ(c.message, raised->GetRawMessage());
    }
    auto level = QVTest::Raised<QVCore::CArgumentOutOfRangeException>(
        [&] { Diagnostics(R"(<switches><add name="s" value="Warning, Loud"/></switches>)"); });
    ASSERT_TRUE(level);
    EXPECT_EQ(u"in", level->GetParamName());
    EXPECT_EQ(u"Loud", level->GetActualValue());
}

TEST_F(ConfigurationFixture, ConfigSource)
{
    Write("diagnostics.config", R"(<system.diagnostics><switches><add name="s" value="Error"/></switches>
        </system.diagnostics>)");
    const CSystemDiagnosticsSection section = Diagnostics("");
    EXPECT_TRUE(section.GetSwitches().Items().empty());

    CSystemDiagnosticsSection fromSource;
    Load(fromSource, u"system.diagnostics", false,
         R"(<system.diagnostics configSource="diagnostics.config"/>)");
    ASSERT_NE(nullptr, fromSource.GetSwitches().Find(u"s"));
    EXPECT_EQ(SourceLevels::Error, fromSource.GetSwitches().Find(u"s")->GetValue());

    CSystemDiagnosticsSection missing;
    auto notFound = QVTest::Raised<CConfigurationException>(
        [&] {
            Load(missing, u"system.diagnostics", false,
                 R"(<system.diagnostics configSource="nope.config"/>)");
        });
    ASSERT_TRUE(notFound);
    EXPECT_EQ(u"Configuration file \"" + CString::ToWideChar((dir_.Path() / "nope.config").string()) +
                  u"\" cannot be found",
              notFound->GetRawMessage());

    CSystemDiagnosticsSection both;
    auto notEmpty = QVTest::Raised<CConfigurationException>(
        [&]
        {
            Load(both, u"system.diagnostics", false,
                 R"(<system.diagnostics configSource="diagnostics.config"><switches/></system.diagnostics>)");
        });
    ASSERT_TRUE(notEmpty);
    EXPECT_EQ(u"Configuration section has \"configSource\" attribute and is not empty",
              notEmpty->GetRawMessage());
}

TEST_F(ConfigurationFixture, UnreadableDocuments)
{
    const std::u16string empty = CString::ToWideChar(Write("empty.config", "").string());
    auto none =
        QVTest::Raised<QVCore::CArgumentNullException>([&] { CConfiguration::LoadDocument(empty.c_str()); });
    ASSERT_TRUE(none);
    EXPECT_EQ(u"xml", none->GetParamName());
    for (const char* text : {"<configuration><system.diagnostics>", "not xml at all", "\xFF\xFE<\x00"})
    {
        const std::u16string path = CString::ToWideChar(Write("bad.config", text).string());
        EXPECT_TRUE(QVTest::Raised<QVXml::CXmlException>([&] { CConfiguration::LoadDocument(path.c_str()); }))
            << text;
    }
}

TEST_F(ConfigurationFixture, LogDirectoryTokens)
{
    QVTest::CScopedEnvironment home("QV_TEST_CFG_HOME", "/home/qv");
    QVTest::CScopedEnvironment unset("QV_TEST_CFG_UNSET", std::nullopt);
    CQVDiagnosticsSection section;
    Load(section, u"qv/qv.diagnostics", true,
         kDeclaration +
             std::string(R"(<qv><qv.diagnostics logDirectory="|QV_TEST_CFG_HOME|/logs|x"/></qv>)"));
    EXPECT_EQ(u"/home/qv/logs|x", section.GetLogDirectoryExpanded());

    CQVDiagnosticsSection broken;
    Load(broken, u"qv/qv.diagnostics", true,
         kDeclaration + std::string(R"(<qv><qv.diagnostics logDirectory="|QV_TEST_CFG_UNSET|"/></qv>)"));
    EXPECT_TRUE(QVTest::Raised<CConfigurationException>([&] { broken.GetLogDirectoryExpanded(); }));
}

TEST(CConfiguration, DocumentPath)
{
    {
        QVTest::CScopedEnvironment unset("QV_CONFIG_FILE", std::nullopt);
        EXPECT_EQ(QVWin32::CPEModule().GetModuleFileNameW() + u".config",
                  CConfiguration::GetConfigurationFilePath());
    }
    QVTest::CScopedEnvironment relative("QV_CONFIG_FILE", "conf/qv.config");
    EXPECT_EQ(CString::ToWideChar((fs::current_path() / "conf" / "qv.config").string()),
              CConfiguration::GetConfigurationFilePath());
    EXPECT_TRUE(
        QVTest::Raised<QVCore::CArgumentException>([] { CConfiguration::GetSection(u"qv.diagnostics"); }));
}

} // namespace
