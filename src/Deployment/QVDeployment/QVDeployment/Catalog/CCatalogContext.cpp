/*
 * Keeps a sorted (id, position) index over the catalog's languages, so FindLanguage runs a binary
 * search instead of a scan.
 */
#include "QVDeployment/Catalog/CCatalogContext.h"

#include <algorithm>

namespace QVDeployment
{

std::vector<std::pair<std::uint32_t, std::size_t>>
CCatalogContext::IndexLanguages(const std::vector<CLanguage>& languages)
{
    std::vector<std::pair<std::uint32_t, std::size_t>> index;
    index.reserve(languages.size());
    for (std::size_t i = 0; i < languages.size(); ++i)
    {
        index.emplace_back(languages[i].GetId(), i);
    }
    // Pairs sort by id, then by position, so duplicate ids keep their list order and lower_bound
    // reaches the first.
    std::sort(index.begin(), index.end());
    return index;
}

const CLanguage* CCatalogContext::FindLanguage(std::uint32_t id) const
{
    auto found =
        std::lower_bound(languageIndex_.begin(), languageIndex_.end(), std::make_pair(id, std::size_t{0}));
    // Example: index {(7,2),(9,0)} with id 8 lands on (9,0), whose id differs, so the result is
    // nullptr.
    return found == languageIndex_.end() || found->first != id ? nullptr : &languages_[found->second];
}

} // namespace QVDeployment
