#include "QVCore/CString.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/FileVersion.h"
#include "support/FixtureModules.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{

std::u16string Wide(const std::filesystem::path& path)
{
    return QVCore::CString::ToWideChar(path.string());
}

// Read from the file, without loading it: a copy under another name with a changed version (note or
// resource) reads as its new version.
TEST(FileVersionTests, ReadsTheNoteOfAFileWithoutLoadingIt)
{
    QVCore::CVersion version;
    ASSERT_TRUE(QVWin32::GetFileVersion(Wide(QVTest::VersionedFixtureModule()).c_str(), version));
    EXPECT_EQ(QVCore::CVersion(2, 5, 300, 7), version);

    QVTest::CTempDir dir;
    const auto changed =
        QVTest::WithFileVersion(QVTest::ReadFileBytes(QVTest::VersionedFixtureModule()), 10, 0, 65535, 1);
    std::ofstream(dir.Path() / "core.dll", std::ios::binary)
        .write(reinterpret_cast<const char*>(changed.data()), static_cast<std::streamsize>(changed.size()));
    ASSERT_TRUE(QVWin32::GetFileVersion(Wide(dir.Path() / "core.dll").c_str(), version));
    EXPECT_EQ(QVCore::CVersion(10, 0, 65535, 1), version);

    // No version, or not a library at all: no version and nothing raised.
    version = QVCore::CVersion(1, 1, 1, 1);
    EXPECT_FALSE(QVWin32::GetFileVersion(Wide(QVTest::PlainFixtureModule()).c_str(), version));
    std::ofstream(dir.Path() / "text.dll") << "not a library";
    EXPECT_FALSE(QVWin32::GetFileVersion(Wide(dir.Path() / "text.dll").c_str(), version));
    EXPECT_EQ(QVCore::CVersion(1, 1, 1, 1), version);

    EXPECT_THROW(QVWin32::GetFileVersion(Wide(dir.Path() / "missing.dll").c_str(), version),
                 QVWin32::CWin32Exception);
}

} // namespace
