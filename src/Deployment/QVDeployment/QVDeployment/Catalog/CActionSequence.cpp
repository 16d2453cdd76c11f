/*
 * Builds a deploy action sequence, moving in its label and actions, and rejects the reserved
 * catalog id zero with an out-of-range exception.
 */
#include "QVDeployment/Catalog/CActionSequence.h"

#include "QVCore/CArgumentException.h"

namespace QVDeployment
{

CActionSequence::CActionSequence(std::u16string label, std::vector<DeployAction> actions,
                                 std::uint32_t catalogId)
    : label_(std::move(label)), actions_(std::move(actions)), catalogId_(catalogId)
{
    // The check reads the member after it is initialised, so a zero id throws only once the
    // arguments are already moved in.
    if (catalogId_ == 0)
    {
        throw QVCore::CArgumentOutOfRangeException(
            u"catalogId", u"0", u"Zero is a reserved id",
            QV_SITE(u"QVDeployment::CActionSequence::CActionSequence"));
    }
}

} // namespace QVDeployment
