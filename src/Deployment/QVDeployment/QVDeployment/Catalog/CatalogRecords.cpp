/*
 * Reduces patches to the ids or indexes they refer to, and a request to its regions and kinds.
 * Both results hand back ascending, duplicate-free lists, so later reads can be limited to exactly
 * what is referenced or asked for.
 */
#include "QVDeployment/Catalog/CatalogRecords.h"

#include "QVDeployment/Options/PatchSpecifierOrder.h"

#include <algorithm>
#include <unordered_set>

namespace QVDeployment
{

namespace
{
template <class T>
void SortUniqueValues(std::vector<T>& values)
{
    // unique removes only adjacent repeats, so the sort must come first; for example {5,3,5}
    // becomes {3,5,5} and then {3,5}.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}
} // namespace

SReferences CollectReferences(const std::vector<CatalogPatch>& patches)
{
    SReferences references;
    // Every file names its languages, and files repeat the same few: each is kept once as it
    // comes instead of sorting every mention.
    std::unordered_set<std::uint32_t> languages;
    for (const CatalogPatch& patch : patches)
    {
        // Custom patches carry no action, so they add no action id.
        if (patch.action)
        {
            references.actions.push_back(*patch.action);
        }
        if (patch.certificateSetVendor)
        {
            references.vendors.push_back(*patch.certificateSetVendor);
        }
        for (const CatalogPatchFile& file : patch.files)
        {
            if (file.url)
            {
                references.urls.push_back(*file.url);
            }
            languages.insert(file.languages.begin(), file.languages.end());
        }
    }
    SortUniqueValues(references.actions);
    SortUniqueValues(references.vendors);
    SortUniqueValues(references.urls);
    // The set has no defined order, hence the sort that follows.
    references.languages.assign(languages.begin(), languages.end());
    std::sort(references.languages.begin(), references.languages.end());
    return references;
}

SRequestScope ScopeOf(const std::vector<PatchSpecifier>& requested)
{
    SRequestScope scope;
    for (const PatchSpecifier& specifier : requested)
    {
        // For example, a patch key and a service-pack key, both for region 1033, give regions
        // {1033} with both flags set. An empty request gives no regions and both flags false.
        scope.regions.push_back(specifier.Region);
        (IsServicePackKey(specifier.Key) ? scope.servicePacks : scope.patches) = true;
    }
    SortUniqueValues(scope.regions);
    return scope;
}

} // namespace QVDeployment
