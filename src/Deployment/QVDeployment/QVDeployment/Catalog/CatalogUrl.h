#pragma once

#include <cstdint>
#include <string>

namespace QVDeployment
{

// A download address of the catalog, under the id that patch files refer to.
struct CatalogUrl
{
    std::uint32_t id = 0;
    std::u16string url;
};

} // namespace QVDeployment
