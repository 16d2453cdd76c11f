#include "QVPackager/RequestedPatches.h"

#include "QVCore/CExceptions.h"
#include "QVCore/CGuid.h"
#include "QVCore/CString.h"
#include "QVDeployment/Catalog/CCatalogContext.h"
#include "QVDeployment/Catalog/CatalogPatch.h"
#include "QVDeployment/Options/PatchSpecifierOrder.h"

#include <algorithm>

namespace QVPackager
{

namespace
{
constexpr std::uint32_t kUninstallActionType = 3;

bool SameNormalisedPatch(const PatchSpecifier& requested, const PatchSpecifier& normalised)
{
    PatchSpecifier candidate = requested;
    candidate.Key = QVDeployment::NormalizePatchKey(requested.Key);
    return QVDeployment::PatchSpecifierEquals(candidate, normalised);
}

bool Contains(const std::vector<PatchSpecifier>& list, const PatchSpecifier& patch)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const PatchSpecifier& entry)
                       { return QVDeployment::PatchSpecifierEquals(entry, patch); });
}
} // namespace

SRequestedPatches SortRequestedPatches(std::span<const PatchSpecifier> requested,
                                       const std::vector<PatchSpecifier>& unresolved,
                                       const std::function<bool(const PatchSpecifier&)>& isUninstallable)
{
    SRequestedPatches lists;
    std::vector<PatchSpecifier> working(requested.begin(), requested.end());
    for (const PatchSpecifier& missing : unresolved)
    {
        const auto matches = [&](const PatchSpecifier& entry)
        {
            return SameNormalisedPatch(entry, missing);
        };
        const auto first = std::find_if(working.begin(), working.end(), matches);
        if (first == working.end())
        {
            throw QVCore::CInvalidOperationException(
                QVCore::CString::Format(u"Unresolved patch %s not found in original patch specifiers",
                                        QVCore::CGuid(missing.Key).ToString() +
                                            QVCore::CString::Format(u",%hu", missing.Region)),
                QV_SITE(u"QVPackager::CPackager::Initialize"));
        }
        // Distinct request keys (with and without bit 30) may share one normalised key: each is
        // reported, once.
        for (auto entry = first; entry != working.end(); ++entry)
        {
            if (matches(*entry) && !Contains(lists.unresolved, *entry))
            {
                lists.unresolved.push_back(*entry);
            }
        }
        working.erase(std::remove_if(first, working.end(), matches), working.end());
    }
    for (const PatchSpecifier& patch : working)
    {
        if (isUninstallable(patch))
        {
            lists.uninstallable.push_back(patch);
        }
    }
    lists.installable = std::move(working);
    return lists;
}

bool IsUninstallable(const QVDeployment::CatalogPatch& entry)
{
    if (!entry.action || !entry.context || *entry.action >= entry.context->GetActionSequences().size())
    {
        return false;
    }
    const auto& actions = entry.context->GetActionSequences()[*entry.action].GetActions();
    const auto uninstall = std::find_if(actions.begin(), actions.end(),
                                        [](const QVDeployment::DeployAction& action)
                                        { return action.type == kUninstallActionType; });
    return uninstall != actions.end() && !uninstall->commandLine.empty();
}

} // namespace QVPackager
