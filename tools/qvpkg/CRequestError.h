#pragma once

#include "CFileError.h"

#include <stdexcept>
#include <string>

namespace qvpkg
{

// The kind of input document and the README section that describes its format, named at the end
// of every complaint about such a document.
struct SFormatHelp
{
    const char* document;
    const char* readmeSection;
};
inline constexpr SFormatHelp kRequestFormat{"request", "Request files"};
inline constexpr SFormatHelp kCatalogDescriptionFormat{"catalog description", "Catalog descriptions"};

// A request file (or catalog description) that cannot be used: names the file, the JSON path of the
// offending value (such as "$.options.customActions[1].trigger"), what is wrong with it and where
// the format is described.
class CRequestError : public std::runtime_error, public CFileConcerned
{
public:
    CRequestError(const std::string& file, const std::string& jsonPath, const std::string& problem,
                  const SFormatHelp& help = kRequestFormat)
        : std::runtime_error(file + ": " + (jsonPath.empty() ? "" : jsonPath + ": ") + problem + " (the " +
                             help.document + " format is described in README.md, \"" + help.readmeSection +
                             "\")"),
          CFileConcerned(file), jsonPath_(jsonPath)
    {
    }
    const std::string& JsonPath() const noexcept { return jsonPath_; }

private:
    std::string jsonPath_;
};

} // namespace qvpkg
