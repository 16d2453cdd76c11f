/*
 * Resolves fixed build paths, lets QV_LIBRARY_PATH override where the library is found, and makes
 * and removes the temporary folders tests work in.
 */
#include "support/TestPaths.h"

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <system_error>

namespace QVTest
{

std::filesystem::path SourceDir()
{
    return QV_TEST_SOURCE_DIR;
}

std::filesystem::path LibraryPath()
{
    const char* path = std::getenv("QV_LIBRARY_PATH");
    return path != nullptr ? std::filesystem::path(path)
                           : std::filesystem::path(QV_TEST_BINARY_DIR) / "libQVPackager.so";
}

CTempDir::CTempDir()
{
#ifdef _WIN32
    // No mkdtemp: a random name, taken only when the folder did not exist yet.
    std::random_device random;
    for (;;)
    {
        const std::filesystem::path candidate =
            std::filesystem::temp_directory_path() / ("qvtest-" + std::to_string(random()));
        // create_directory returns false when the name already exists, so another number is tried.
        // A real error throws.
        if (std::filesystem::create_directory(candidate))
        {
            path_ = candidate;
            return;
        }
    }
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, which is why pattern is a mutable string.
    if (mkdtemp(pattern.data()) == nullptr)
    {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
#endif
}

CTempDir::~CTempDir()
{
    // Errors while removing are ignored so that the destructor does not throw.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace QVTest
