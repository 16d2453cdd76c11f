#include "QVDeployment/Catalog/CCatalogContext.h"

#include <algorithm>

namespace QVDeployment
{

const CLanguage* CCatalogContext::FindLanguage(std::uint32_t id) const
{
    auto found = std::find_if(languages_.begin(), languages_.end(),
                              [id](const CLanguage& language) { return language.GetId() == id; });
    return found == languages_.end() ? nullptr : &*found;
}

} // namespace QVDeployment
