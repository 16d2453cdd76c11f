#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace QVTest
{

// The names in a package output folder, but for the deployer cores that builds leave beside their
// packages.
inline std::set<std::string> OutputsBesideDeployerCores(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("QVDeployerCore"))
        {
            names.insert(name);
        }
    }
    return names;
}

} // namespace QVTest
