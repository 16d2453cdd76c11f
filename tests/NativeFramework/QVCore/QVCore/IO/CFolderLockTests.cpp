#include "QVCore/IO/CFolderLock.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using QVCore::IO::CFolderLock;
namespace fs = std::filesystem;

namespace
{

std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// A child process holds the lock while it writes two files with a pause between them; the parent,
// once it has seen the first, takes the lock and must find the second already there.
TEST(CFolderLock, OtherProcessesWaitUntilItIsReleased)
{
    QVTest::CTempDir dir;
    const fs::path first = dir.Path() / "first";
    const fs::path second = dir.Path() / "second";
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0)
    {
        CFolderLock lock(Wide(dir.Path().string()));
        std::ofstream(first) << "1";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::ofstream(second) << (lock.IsHeld() ? "held" : "not held");
        _exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(first) && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    {
        CFolderLock lock(Wide(dir.Path().string()));
        EXPECT_TRUE(lock.IsHeld());
        ASSERT_TRUE(fs::exists(second));
        std::string text;
        std::ifstream(second) >> text;
        EXPECT_EQ("held", text);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(CFolderLock, AFolderThatCannotBeOpenedIsNotHeld)
{
    QVTest::CTempDir dir;
    std::ofstream(dir.Path() / "file") << "x";
    EXPECT_FALSE(CFolderLock(Wide((dir.Path() / "missing").string())).IsHeld());
    EXPECT_FALSE(CFolderLock(Wide((dir.Path() / "file").string())).IsHeld());
    // Released at destruction: the same process takes it again at once.
    EXPECT_TRUE(CFolderLock(Wide(dir.Path().string())).IsHeld());
    EXPECT_TRUE(CFolderLock(Wide(dir.Path().string())).IsHeld());
}

} // namespace
