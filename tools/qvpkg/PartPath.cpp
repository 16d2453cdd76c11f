/*
 * Maps an archive part name onto a path under a root, refusing any name that could reach outside
 * it.
 */
#include "PartPath.h"
#include "QVWin32/PathText.h"

namespace qvpkg
{

std::optional<std::filesystem::path> SafePartPath(const std::filesystem::path& root,
                                                  std::string_view partName)
{
    if (partName.empty() || partName.front() == '/' || partName.find('\\') != std::string_view::npos ||
        partName.find('\0') != std::string_view::npos || (partName.size() >= 2 && partName[1] == ':'))
    {
        return std::nullopt;
    }
    std::filesystem::path result = root;
    std::size_t start = 0;
    // Splitting on each '/' until past the end means a trailing slash yields an empty last
    // component and is refused; "docs/a.xml" becomes root/docs/a.xml.
    while (start <= partName.size())
    {
        const std::size_t end = std::min(partName.find('/', start), partName.size());
        const std::string_view component = partName.substr(start, end - start);
        if (component.empty() || component == "." || component == "..")
        {
            return std::nullopt;
        }
        result /= QVWin32::PathFromUtf8(component);
        start = end + 1;
    }
    return result;
}

} // namespace qvpkg
