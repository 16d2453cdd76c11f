/*
 * Gives PatchSpecifierInfo its identity and its order. The specifier decides first, through
 * PatchSpecifierEquals and ComparePatchSpecifiers, and the instance name second. The override and
 * status take no part, so SortAndDeduplicate keeps the first of equal infos with its own details.
 */
#include "QVDeployment/Options/PatchSpecifierInfo.h"

#include "QVDeployment/Options/PatchSpecifierOrder.h"
#include "QVDeployment/Options/SortUnique.h"

namespace QVDeployment
{

bool operator==(const PatchSpecifierInfo& left, const PatchSpecifierInfo& right)
{
    return PatchSpecifierEquals(left.specifier, right.specifier) && left.instanceName == right.instanceName;
}

std::weak_ordering operator<=>(const PatchSpecifierInfo& left, const PatchSpecifierInfo& right)
{
    if (auto order = ComparePatchSpecifiers(left.specifier, right.specifier); order != 0)
    {
        return order;
    }
    // std::optional orders an absent value first; char16_t compares as an unsigned 16-bit value.
    return left.instanceName <=> right.instanceName;
}

void SortAndDeduplicate(std::vector<PatchSpecifierInfo>& infos)
{
    // std::less<> and std::equal_to<> reach the two operators above.
    SortUnique(infos, std::less<>(), std::equal_to<>());
}

} // namespace QVDeployment
