#pragma once

#include <algorithm>
#include <vector>

namespace QVDeployment
{

// Sorts stably and drops every element equal to its predecessor: of a run of equals, the one that
// came first in the input survives.
template <class T, class TLess, class TEqual>
void SortUnique(std::vector<T>& items, TLess less, TEqual equal)
{
    std::stable_sort(items.begin(), items.end(), less);
    items.erase(std::unique(items.begin(), items.end(), equal), items.end());
}

} // namespace QVDeployment
