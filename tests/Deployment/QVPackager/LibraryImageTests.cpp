#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace
{

std::string RunCommand(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    if (!pipe)
    {
        return {};
    }
    std::string output;
    char buffer[4096];
    while (std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe.get()))
    {
        output.append(buffer, read);
    }
    return output;
}

TEST(LibraryImage, ExportsExactlyCreatePackager)
{
    const std::string output = RunCommand("nm -D --defined-only '" + QVTest::LibraryPath().string() + "'");
    std::set<std::string> symbols;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
    {
        symbols.insert(line.substr(line.find_last_of(' ') + 1));
    }
    EXPECT_EQ(std::set<std::string>{"CreatePackager"}, symbols) << output;
}

TEST(LibraryImage, CarriesTheProjectVersionNote)
{
    const std::string output = RunCommand("readelf -n '" + QVTest::LibraryPath().string() + "'");
    const auto section = output.find("Displaying notes found in: .note.qv.version");
    ASSERT_NE(std::string::npos, section) << output;
    const std::string note = output.substr(section);
    EXPECT_NE(std::string::npos, note.find("QV                   0x00000008")) << note;

    // Two little-endian words: major << 16 | minor, build << 16 | revision.
    char expected[64];
    std::snprintf(expected, sizeof expected, "description data: %02x %02x %02x %02x %02x %02x %02x %02x",
                  QV_VERSION_MINOR & 0xFF, QV_VERSION_MINOR >> 8, QV_VERSION_MAJOR & 0xFF,
                  QV_VERSION_MAJOR >> 8, QV_VERSION_REVISION & 0xFF, QV_VERSION_REVISION >> 8,
                  QV_VERSION_BUILD & 0xFF, QV_VERSION_BUILD >> 8);
    EXPECT_NE(std::string::npos, note.find(expected)) << note;
}

} // namespace
