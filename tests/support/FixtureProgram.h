#pragma once

#include <filesystem>
#include <functional>

namespace QVTest
{

// The main function of a program that writes a test fixture into the folder its one argument names:
// the folder is emptied (and made when missing) and handed to `write`; a failure is printed.
// Returns the exit code: 0 written, 1 failed, 2 not one argument.
int RunFixtureProgram(int argc, char** argv, const std::function<void(const std::filesystem::path&)>& write);

} // namespace QVTest
