// Names and settings outside every ANSI code page reach the library whole: environment values,
// folders searched for scratch files and the trusted-roots folder. On Windows the narrow C runtime
// forms would pass them through the ANSI code page and lose these characters.
#include "QVCore/CEnvironment.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CLockedTemporaryFile.h"
#include "QVCore/Security/Cryptography/CX509Certificate.h"
#include "QVCore/Security/Cryptography/CX509Store.h"
#include "QVWin32/PathText.h"
#include "QVWin32/SystemInfo.h"
#include "support/TestPaths.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace
{

// Cyrillic and a CJK character: no single ANSI code page holds both.
const std::u16string kName = u"\u041F\u0451\u0442\u0440-\u6771";

// Sets an environment variable to a UTF-16 value for one test, through the system's own form.
class CVariable
{
public:
    CVariable(const char* name, const std::u16string& value) : name_(name)
    {
#ifdef _WIN32
        const std::wstring wide(value.begin(), value.end());
        SetEnvironmentVariableW(std::wstring(name_.begin(), name_.end()).c_str(), wide.c_str());
#else
        setenv(name_.c_str(), QVCore::CString::ToMultiByte(value).c_str(), 1);
#endif
    }
    CVariable(const CVariable&) = delete;
    CVariable& operator=(const CVariable&) = delete;
    ~CVariable()
    {
#ifdef _WIN32
        SetEnvironmentVariableW(std::wstring(name_.begin(), name_.end()).c_str(), nullptr);
#else
        unsetenv(name_.c_str());
#endif
    }

private:
    std::string name_;
};

TEST(NonAsciiNames, EnvironmentValuesArriveWhole)
{
    {
        const CVariable variable("QV_TEST_NON_ASCII", kName);
        EXPECT_EQ(QVCore::CString::ToMultiByte(kName), QVWin32::GetEnvironmentText("QV_TEST_NON_ASCII"));
        EXPECT_EQ(u"[" + kName + u"]",
                  QVCore::CEnvironment::ExpandEnvironmentVariables(u"[%QV_TEST_NON_ASCII%]"));
    }
    EXPECT_EQ(std::nullopt, QVWin32::GetEnvironmentText("QV_TEST_NON_ASCII"));
}

TEST(NonAsciiNames, ScratchFilesAreFoundInAFolderOfAnyName)
{
    const QVTest::CTempDir temp;
    const std::filesystem::path folder = temp.Path() / QVWin32::PathFromText(kName);
    std::filesystem::create_directory(folder);
    const std::u16string folderText = QVWin32::PathText(folder);

    const QVCore::IO::CLockedTemporaryFile scratch(folderText + u"/package.zip");
    const std::vector<std::u16string> found = QVCore::IO::CLockedTemporaryFile::FindScratchFiles(folderText);
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ(std::filesystem::path(QVWin32::PathFromText(scratch.GetPath())).filename(),
              QVWin32::PathFromText(found[0]).filename());
    EXPECT_TRUE(std::filesystem::exists(QVWin32::PathFromText(found[0])));
}

TEST(NonAsciiNames, TheTrustedRootsFolderMayHaveAnyName)
{
    using namespace QVCore::Security::Cryptography;
    const QVTest::CTempDir temp;
    const std::filesystem::path folder = temp.Path() / QVWin32::PathFromText(kName);
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(QVTest::CTestPki::Shared().Ca().certificatePem, folder / "ca.pem");

    const CVariable roots("QV_TRUSTED_ROOTS", QVWin32::PathText(folder));
    const CX509StoreImpl store(RootStoreName, StoreLocationLocalMachine, StoreOpenReadOnly);
    const std::vector<std::uint8_t>& ca = QVTest::CTestPki::Shared().Ca().certificateDer;
    EXPECT_TRUE(std::any_of(store.GetCertificates().begin(), store.GetCertificates().end(),
                            [&](const CX509Certificate& certificate)
                            { return certificate.GetRawData() == ca; }));
}

} // namespace
