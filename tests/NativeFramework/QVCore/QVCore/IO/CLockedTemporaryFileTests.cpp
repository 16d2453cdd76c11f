/*
 * Checks CLockedTemporaryFile, an empty scratch file made in its target's folder, named after the
 * target plus ".~" and a hex suffix, and locked for as long as its holder lives. The file is
 * removed when the object goes, unless MoveOverTarget put its contents in the target's place.
 * FindScratchFiles lists a folder's scratch-style names once, and RemoveAbandoned takes its own
 * target's entries out of such a list, deleting only unheld files.
 */
#include "QVCore/CString.h"
#include "QVCore/IO/CLockedTemporaryFile.h"
#include "support/FileBytes.h"
#include "support/SkipOnWindows.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>
#include <string>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

using QVCore::CString;
using QVCore::IO::CLockedTemporaryFile;

namespace
{

namespace fs = std::filesystem;

std::u16string Wide(const fs::path& path)
{
    return CString::ToWideChar(path.string());
}

fs::path Narrow(const std::u16string& path)
{
    return CString::ToMultiByte(path);
}

// Only the folder's own entries are listed, not those of subfolders, and the set keeps them
// sorted.
std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
    {
        names.insert(entry.path().filename().string());
    }
    return names;
}

void Touch(const fs::path& path, const std::string& text = "x")
{
    std::ofstream(path, std::ios::binary) << text;
}

TEST(CLockedTemporaryFileTests, IsRemovedUnlessMovedOverItsTarget)
{
    QVTest::CTempDir dir;
    const fs::path target = dir.Path() / "a.zip";
    Touch(target, "old");
    {
        CLockedTemporaryFile scratch(Wide(target));
        const fs::path path = Narrow(scratch.GetPath());
        EXPECT_EQ(target.parent_path(), path.parent_path());
        EXPECT_TRUE(path.filename().string().starts_with("a.zip.~")) << path;
        EXPECT_EQ(0u, fs::file_size(path));
    }
    // Leaving the scope without MoveOverTarget removed the scratch file and left the target
    // untouched.
    EXPECT_EQ(std::set<std::string>{"a.zip"}, Names(dir.Path()));
    {
        CLockedTemporaryFile scratch(Wide(target));
        Touch(Narrow(scratch.GetPath()), "new");
        // After this the scratch name is gone and the target holds "new" in place of "old", as
        // checked below.
        scratch.MoveOverTarget();
    }
    EXPECT_EQ(std::set<std::string>{"a.zip"}, Names(dir.Path()));
    const std::vector<std::uint8_t> expected = {'n', 'e', 'w'};
    EXPECT_EQ(expected, QVTest::ReadFileBytes(target));
}

TEST(CLockedTemporaryFileTests, RemoveAbandonedTakesOnlyUnheldScratchFilesOfItsTarget)
{
    QV_SKIP_ON_WINDOWS("the test makes a symbolic link, which MinGW's create_symlink does not implement");
    QVTest::CTempDir dir;
    const fs::path target = dir.Path() / "a.zip";
    // Thirty-two hex digits form the suffix taken for a scratch name; one digit fewer, or a
    // non-hex letter, as in the lines below, is not one.
    const std::string digits(32, 'F');
    CLockedTemporaryFile held(Wide(target));
    const std::string heldName = Narrow(held.GetPath()).filename().string();
    Touch(dir.Path() / ("a.zip.~" + digits));                 // abandoned: removed
    Touch(dir.Path() / ("a.zip.~" + std::string(32, 'a')));   // abandoned, lower case: removed
    Touch(dir.Path() / ("b.zip.~" + digits));                 // another target's
    Touch(dir.Path() / ("a.zip.~" + digits.substr(1)));       // not a GUID
    Touch(dir.Path() / ("a.zip.~" + digits.substr(1) + "G")); // not a GUID
    Touch(dir.Path() / ("xa.zip.~" + digits));                // another target's
    // A folder and a symbolic link with scratch-style names are listed and claimed by the target,
    // yet stay on disk after RemoveAbandoned.
    fs::create_directory(dir.Path() / ("a.zip.~" + std::string(32, '1')));
    fs::create_symlink(dir.Path() / ("b.zip.~" + digits), dir.Path() / ("a.zip.~" + std::string(32, '2')));
    // One listing serves every target of the folder; each target takes its own from it.
    std::vector<std::u16string> listed = CLockedTemporaryFile::FindScratchFiles(Wide(dir.Path()));
    const auto names = [](const std::vector<std::u16string>& paths)
    {
        std::set<std::string> result;
        for (const std::u16string& path : paths)
        {
            result.insert(Narrow(path).filename().string());
        }
        return result;
    };
    EXPECT_EQ((std::set<std::string>{heldName, "a.zip.~" + digits, "a.zip.~" + std::string(32, 'a'),
                                     "b.zip.~" + digits, "xa.zip.~" + digits,
                                     "a.zip.~" + std::string(32, '1'), "a.zip.~" + std::string(32, '2')}),
              names(listed));
    CLockedTemporaryFile::RemoveAbandoned(Wide(target), listed);
    // Every name of this target leaves the list, the held one too, while the names of other
    // targets stay for their own calls.
    EXPECT_EQ((std::set<std::string>{"b.zip.~" + digits, "xa.zip.~" + digits}), names(listed));
    EXPECT_EQ((std::set<std::string>{heldName, "b.zip.~" + digits, "a.zip.~" + digits.substr(1),
                                     "a.zip.~" + digits.substr(1) + "G", "xa.zip.~" + digits,
                                     "a.zip.~" + std::string(32, '1'), "a.zip.~" + std::string(32, '2')}),
              Names(dir.Path()));
}

// The lock belongs to the process that holds the file: spared while it lives, removed once it is
// killed.
TEST(CLockedTemporaryFileTests, AFileOfAKilledProcessIsRemovedAndOneOfALiveProcessIsNot)
{
    QV_SKIP_ON_WINDOWS("the holder is a child made with fork and killed with SIGKILL");
#ifndef _WIN32
    QVTest::CTempDir dir;
    const fs::path target = dir.Path() / "a.zip";
    int ready[2];
    // The pipe lets the parent wait until the child has made its scratch file.
    ASSERT_EQ(0, pipe(ready));
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0)
    {
        CLockedTemporaryFile scratch(Wide(target));
        const char done = 1;
        if (write(ready[1], &done, 1) != 1)
        {
            _exit(1);
        }
        for (;;)
        {
            // The child idles here, still holding the file, until the parent kills it.
            pause();
        }
    }
    // With its own write end closed, the parent's read returns 0 rather than hanging if the child
    // dies before writing, and the assert then fails.
    close(ready[1]);
    char done = 0;
    ASSERT_EQ(1, read(ready[0], &done, 1));
    close(ready[0]);
    ASSERT_EQ(1u, Names(dir.Path()).size());
    CLockedTemporaryFile::RemoveAbandoned(Wide(target));
    EXPECT_EQ(1u, Names(dir.Path()).size()) << "a live process's file was removed";
    kill(child, SIGKILL);
    ASSERT_EQ(child, waitpid(child, nullptr, 0));
    // SIGKILL runs no destructor, so the abandoned file stays until the next RemoveAbandoned.
    EXPECT_EQ(1u, Names(dir.Path()).size());
    CLockedTemporaryFile::RemoveAbandoned(Wide(target));
    EXPECT_EQ(std::set<std::string>{}, Names(dir.Path()));
#endif
}

} // namespace
