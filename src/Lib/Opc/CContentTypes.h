#pragma once

#include "QVCore/OrdinalIgnoreCase.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Opc
{

// The content types of a package: Default entries by extension and Override entries by part name
// (as written, with its leading "/"). Both compare without regard to case, as part names do.
class CContentTypes
{
public:
    void AddDefault(std::u16string extension, std::u16string contentType);
    void AddOverride(std::u16string partName, std::u16string contentType);

    // The Override of the part, else the Default of its extension, else empty.
    std::u16string GetContentType(std::u16string_view partName) const;

    // The "[Content_Types].xml" document of a new package.
    static std::vector<std::uint8_t> WriteNewPackageDocument();

    // Parses a "[Content_Types].xml" document.
    static CContentTypes Parse(const std::vector<std::uint8_t>& document);

private:
    std::map<std::u16string, std::u16string, QVCore::COrdinalIgnoreCaseLess> defaults_;
    std::map<std::u16string, std::u16string, QVCore::COrdinalIgnoreCaseLess> overrides_;
};

} // namespace Opc
