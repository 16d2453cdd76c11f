#pragma once

#include <stdexcept>
#include <string>

namespace qvpkg
{

// A request file that cannot be used: names the file, the JSON path of the offending value (such as
// "$.options.customActions[1].trigger") and what is wrong with it.
class CRequestError : public std::runtime_error
{
public:
    CRequestError(const std::string& file, const std::string& jsonPath, const std::string& problem)
        : std::runtime_error(file + ": " + (jsonPath.empty() ? "" : jsonPath + ": ") + problem +
                             " (the request format is described in README.md, \"Request files\")"),
          jsonPath_(jsonPath)
    {
    }
    const std::string& JsonPath() const noexcept { return jsonPath_; }

private:
    std::string jsonPath_;
};

} // namespace qvpkg
