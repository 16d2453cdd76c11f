/*
 * Checks CFile::FlushFolder: an existing folder and an empty path go through without error, while
 * a missing path and a plain file each raise a CWin32Exception whose message, turned to multibyte,
 * contains that path.
 */
#include "QVCore/CString.h"
#include "QVCore/IO/CFile.h"
#include "QVWin32/CWin32Exception.h"
#include "support/Raised.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using QVCore::IO::CFile;
namespace fs = std::filesystem;

namespace
{

std::u16string Wide(const fs::path& path)
{
    const std::string text = path.string();
    // Widens each byte to one char16_t, so the result is right only for ASCII paths such as the
    // temporary folders used here.
    return std::u16string(text.begin(), text.end());
}

TEST(CFile, FlushFolderSyncsFoldersAndNamesTheOneItCannotOpen)
{
    QVTest::CTempDir dir;
    std::ofstream(dir.Path() / "file") << "x";
    EXPECT_NO_THROW(CFile::FlushFolder(Wide(dir.Path()).c_str()));
    EXPECT_NO_THROW(CFile::FlushFolder(u""));
    for (const fs::path& notAFolder : {dir.Path() / "missing", dir.Path() / "file"})
    {
        const auto raised =
            QVTest::Raised<QVWin32::CWin32Exception>([&] { CFile::FlushFolder(Wide(notAFolder).c_str()); });
        ASSERT_TRUE(raised.has_value()) << notAFolder;
        EXPECT_NE(std::string::npos,
                  QVCore::CString::ToMultiByte(raised->GetMessage()).find(notAFolder.string()))
            << notAFolder;
    }
}

} // namespace
