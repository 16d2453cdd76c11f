#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace qvpkg
{

// Where a part is written when a package is extracted under `root`. Part names come from untrusted
// archives, so a name that could leave `root` is refused (nullopt): one with a ".." or "."
// component, an empty component, a leading "/", any backslash, a drive prefix ("C:") or a NUL.
std::optional<std::filesystem::path> SafePartPath(const std::filesystem::path& root,
                                                  std::string_view partName);

} // namespace qvpkg
