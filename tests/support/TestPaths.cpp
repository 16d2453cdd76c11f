#include "support/TestPaths.h"

#include <cstdlib>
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
    std::string pattern = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
    {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

CTempDir::~CTempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace QVTest
