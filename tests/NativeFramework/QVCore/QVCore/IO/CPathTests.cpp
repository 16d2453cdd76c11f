/*
 * Checks CPath's work on path strings: Combine, GetFileName and GetDirectoryName take both
 * separators and drive prefixes, GetFullPath resolves paths whether or not they exist,
 * NormalizePath needs the path to exist, and GetTempPathW reads TMPDIR. Table tests run each case
 * through the call and compare strings, and null arguments raise CArgumentNullException.
 */
#include "QVCore/CArgumentException.h"
#include "QVCore/CEnvironment.h"
#include "QVCore/IO/CPath.h"
#include "QVWin32/CWin32Exception.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

using QVCore::IO::CPath;

namespace
{

std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

TEST(CPath, CombineJoinsUnlessTheSecondIsRooted)
{
    struct SCase
    {
        const char16_t* path1;
        const char16_t* path2;
        const char16_t* expected;
    };
    // A rooted second path (leading slash, backslash or drive letter) replaces the first;
    // otherwise one separator joins them unless the first already ends in one or is a bare drive
    // such as "C:", and an empty side gives the other.
    const SCase cases[] = {
        {u"/dir", u"file", u"/dir/file"},
        {u"/dir/", u"file", u"/dir/file"},
        {u"C:\\dir\\", u"file", u"C:\\dir\\file"},
        {u"C:", u"file", u"C:file"},
        {u"/dir", u"\\root", u"\\root"},
        {u"/dir", u"/root", u"/root"},
        {u"/dir", u"D:\\x", u"D:\\x"},
        {u"", u"file", u"file"},
        {u"/dir", u"", u"/dir"},
        {u"a", u"b/c", u"a/b/c"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(std::u16string(c.expected), CPath::Combine(c.path1, c.path2));
    }
    EXPECT_THROW(CPath::Combine(nullptr, u"x"), QVCore::CArgumentNullException);
    try
    {
        CPath::Combine(u"x", nullptr);
        FAIL() << "null accepted";
    }
    catch (const QVCore::CArgumentNullException& e)
    {
        EXPECT_EQ(u"path2", e.GetParamName());
    }
}

TEST(CPath, FileAndDirectoryNames)
{
    struct SCase
    {
        const char16_t* path;
        const char16_t* fileName;
        const char16_t* directory;
    };
    // The directory keeps a root it ends at, so "/file" gives "/" and "C:\file" gives "C:\", while
    // a path ending in a separator has an empty file name.
    const SCase cases[] = {
        {u"/dir/sub/file.txt", u"file.txt", u"/dir/sub"},
        {u"C:\\dir\\file.txt", u"file.txt", u"C:\\dir"},
        {u"dir\\sub/file", u"file", u"dir\\sub"},
        {u"/dir/", u"", u"/dir"},
        {u"/file", u"file", u"/"},
        {u"/", u"", u"/"},
        {u"C:\\file", u"file", u"C:\\"},
        {u"C:file", u"file", u"C:"},
        {u"\\\\server\\share", u"share", u"\\\\server"},
        // A leading pair of separators is no root of its own: one separator remains.
        {u"\\\\server", u"server", u"\\"},
        {u"//server", u"server", u"/"},
        {u"\\\\", u"", u"\\"},
        {u"file", u"file", u""},
        {u"", u"", u""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(std::u16string(c.fileName), CPath::GetFileName(c.path));
        EXPECT_EQ(std::u16string(c.directory), CPath::GetDirectoryName(c.path));
    }
    EXPECT_THROW(CPath::GetFileName(nullptr), QVCore::CArgumentNullException);
    EXPECT_THROW(CPath::GetDirectoryName(nullptr), QVCore::CArgumentNullException);
}

TEST(CPath, GetFullPathResolvesWithoutRequiringTheFile)
{
    const std::u16string current = QVCore::CEnvironment::GetCurrentDirectoryW();
    struct SCase
    {
        const char16_t* path;
        std::u16string expected;
    };
    // Relative paths are joined to the current folder, backslashes become slashes, doubled
    // separators and "." collapse, ".." stops at the root, a trailing separator stays, and a UNC
    // path keeps its leading pair.
    const SCase cases[] = {
        {u"missing.txt", current + u"/missing.txt"},
        {u"a\\b\\..\\c", current + u"/a/c"},
        {u"/x/./y//z/../w", u"/x/y/w"},
        {u"/x/y/", u"/x/y/"},
        {u"/..", u"/"},
        {u"\\\\server\\share\\dir\\..\\f.txt", u"//server/share/f.txt"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.expected, CPath::GetFullPath(c.path));
    }
    EXPECT_THROW(CPath::GetFullPath(nullptr), QVCore::CArgumentNullException);
}

TEST(CPath, NormalizePathRequiresAnExistingPath)
{
    QVTest::CTempDir temp;
    const std::u16string file = Wide((temp.Path() / "present.txt").string());
    std::ofstream(temp.Path() / "present.txt") << "x";
    EXPECT_EQ(file, CPath::NormalizePath(file.c_str()));
    const std::u16string missing = Wide((temp.Path() / "missing.txt").string());
    try
    {
        CPath::NormalizePath(missing.c_str());
        FAIL() << "missing file accepted";
    }
    catch (const QVWin32::CWin32Exception& e)
    {
        // The missing file surfaces as a CWin32Exception carrying code 2.
        EXPECT_EQ(2u, e.GetCode());
    }
}

TEST(CPath, TempPathIsAnExistingFolderWithASeparator)
{
    QVTest::CTempDir temp;
    const char* old = std::getenv("TMPDIR");
    // The old value is copied because setenv may invalidate the pointer getenv returned; it is put
    // back, or the variable removed, at the end.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", temp.Path().c_str(), 1);
    // The temp path is TMPDIR with a slash appended, and a TMPDIR naming a folder that does not
    // exist is an error.
    EXPECT_EQ(Wide(temp.Path().string()) + u"/", CPath::GetTempPathW());
    setenv("TMPDIR", (temp.Path() / "gone").c_str(), 1);
    EXPECT_THROW(CPath::GetTempPathW(), QVWin32::CWin32Exception);
    if (old)
    {
        setenv("TMPDIR", saved.c_str(), 1);
    }
    else
    {
        unsetenv("TMPDIR");
    }
}

} // namespace
