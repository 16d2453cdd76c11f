/*
 * Wraps a fixture writer in a command-line entry point: it checks the argument count, recreates
 * the output folder and calls the writer, turning any exception into exit code 1 with a message.
 */
#include "support/FixtureProgram.h"

#include <cstdio>
#include <exception>

namespace QVTest
{

int RunFixtureProgram(int argc, char** argv, const std::function<void(const std::filesystem::path&)>& write)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s output-folder\n", argv[0]);
        return 2;
    }
    try
    {
        const std::filesystem::path folder = argv[1];
        // remove_all on a missing folder removes nothing, so a first run works as well.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        write(folder);
        return 0;
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "%s\n", error.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "failed\n");
    }
    return 1;
}

} // namespace QVTest
