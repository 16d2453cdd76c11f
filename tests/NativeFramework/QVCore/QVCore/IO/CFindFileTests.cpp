/*
 * Checks CFile::Exists and CFindFile. Exists is true for a file and false, without throwing, for a
 * folder, missing paths, a path through a file and an empty string. The fixture builds a small
 * tree under a temporary root, and its Find helper drains a CFindFile through Next into paths
 * relative to that root, so each mix of directories, files and recursion can be compared for
 * filtering and order. A table then checks the static Matches wildcard test on its own.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/IO/CFile.h"
#include "QVCore/IO/CFindFile.h"
#include "QVWin32/CWin32Exception.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using QVCore::IO::CFile;
using QVCore::IO::CFindFile;

namespace
{

std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

TEST(CFile, ExistsOnlyForFiles)
{
    QVTest::CTempDir temp;
    std::ofstream(temp.Path() / "file.txt") << "x";
    EXPECT_TRUE(CFile::Exists(Wide((temp.Path() / "file.txt").string()).c_str()));
    EXPECT_FALSE(CFile::Exists(Wide(temp.Path().string()).c_str()));
    EXPECT_FALSE(CFile::Exists(Wide((temp.Path() / "missing.txt").string()).c_str()));
    EXPECT_FALSE(CFile::Exists(Wide((temp.Path() / "missing" / "x.txt").string()).c_str()));
    // A file used as a folder is "path not found", not an error.
    EXPECT_FALSE(CFile::Exists(Wide((temp.Path() / "file.txt" / "x").string()).c_str()));
    EXPECT_FALSE(CFile::Exists(u""));
    // A null path raises CArgumentNullException, where every other bad path above just gives
    // false.
    EXPECT_THROW(CFile::Exists(nullptr), QVCore::CArgumentNullException);
}

class CFindFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(temp_.Path() / "sub" / "deep");
        // Names mix letter case and extensions so the pattern and order checks have something to
        // tell apart; the names with slashes go into the subfolders made above.
        for (const char* name : {"b.dll", "A.DLL", "readme.txt", "sub/c.dll", "sub/deep/d.dll", "sub/e.txt"})
        {
            std::ofstream(temp_.Path() / name) << "x";
        }
        root_ = Wide(temp_.Path().string());
    }

    std::vector<std::u16string> Find(const char16_t* pattern, bool directories, bool files, bool recursive)
    {
        CFindFile find(root_.c_str(), pattern, directories, files, recursive);
        std::vector<std::u16string> found;
        CFindFile::SEntry entry;
        while (find.Next(entry))
        {
            // The name must be the tail of the full path, e.g. "c.dll" at the end of root +
            // "/sub/c.dll".
            EXPECT_EQ(entry.name, entry.path.substr(entry.path.size() - entry.name.size()));
            // Dropping the root and the one separator after it turns root + "/sub/c.dll" into
            // "sub/c.dll".
            found.push_back(entry.path.substr(root_.size() + 1));
        }
        return found;
    }

    QVTest::CTempDir temp_;
    std::u16string root_;
};

TEST_F(CFindFileTest, ReportsMatchingEntriesInNameOrder)
{
    using Names = std::vector<std::u16string>;
    EXPECT_EQ((Names{u"A.DLL", u"b.dll", u"readme.txt", u"sub"}), Find(u"*", true, true, false));
    EXPECT_EQ((Names{u"A.DLL", u"b.dll", u"readme.txt"}), Find(u"*", false, true, false));
    EXPECT_EQ((Names{u"sub"}), Find(u"*", true, false, false));
    EXPECT_EQ((Names{u"A.DLL", u"b.dll"}), Find(u"*.dll", false, true, false));
    // The pattern is tested against names only, so folders are still walked though "sub" and
    // "deep" do not match "?.dll", while "readme.txt" is left out.
    EXPECT_EQ((Names{u"A.DLL", u"b.dll", u"sub/c.dll", u"sub/deep/d.dll"}),
              Find(u"?.dll", false, true, true));
    // In a recursive walk a folder comes before its own entries, and those come before the
    // parent's next name, so "sub/deep" falls between "sub/c.dll" and "sub/deep/d.dll".
    EXPECT_EQ((Names{u"A.DLL", u"b.dll", u"readme.txt", u"sub", u"sub/c.dll", u"sub/deep", u"sub/deep/d.dll",
                     u"sub/e.txt"}),
              Find(u"*", true, true, true));
    EXPECT_EQ(Names{}, Find(u"*.exe", true, true, true));
}

TEST_F(CFindFileTest, RejectsBadArgumentsAndMissingFolders)
{
    try
    {
        CFindFile(root_.c_str(), u"*", false, false, false);
        FAIL() << "nothing to find accepted";
    }
    catch (const QVCore::CArgumentException& e)
    {
        EXPECT_EQ(u"includeDirectories", e.GetParamName());
        EXPECT_EQ(u"Either \"Include directories\" or \"Include files\" must be specified",
                  e.GetRawMessage());
    }
    EXPECT_THROW(CFindFile(nullptr, u"*", true, true, false), QVCore::CArgumentNullException);
    EXPECT_THROW(CFindFile(root_.c_str(), nullptr, true, true, false), QVCore::CArgumentNullException);
    // A missing root fails at construction with a Win32 error, before any Next call.
    EXPECT_THROW(CFindFile((root_ + u"/missing").c_str(), u"*", true, true, false), QVWin32::CWin32Exception);
}

TEST(CFindFilePattern, WildcardsMatchWithoutRegardToCase)
{
    struct SCase
    {
        const char16_t* pattern;
        const char16_t* name;
        bool matches;
    };
    const SCase cases[] = {
        {u"*", u"", true},
        {u"*", u"anything", true},
        {u"?", u"", false},
        {u"a?c", u"abc", true},
        {u"a?c", u"ac", false},
        {u"*.dll", u"X.DLL", true},
        {u"*.dll", u"x.dll.bak", false},
        {u"a*b*c", u"aXbYbZc", true},
        {u"a*b*c", u"aXbYbZ", false},
        {u"**x", u"x", true},
        {u"exact", u"Exact", true},
        {u"exact", u"exactly", false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.matches, CFindFile::Matches(c.pattern, c.name));
    }
}

} // namespace
