/*
 * Divides a caller's patch request against the specifiers the catalog reports unresolved, giving
 * the unresolved, installable and uninstallable lists. The request is scanned once to index where
 * each normalised unresolved key occurs. Each unresolved entry then removes every matching copy
 * and reports the distinct originals. The rest stay in request order and are tested with the
 * caller's predicate. IsUninstallable provides such a test for catalog entries, reading their
 * action sequence through their context.
 */
#include "QVPackager/RequestedPatches.h"

#include "QVCore/CExceptions.h"
#include "QVCore/CGuid.h"
#include "QVCore/CString.h"
#include "QVDeployment/Catalog/CCatalogContext.h"
#include "QVDeployment/Catalog/CatalogPatch.h"
#include "QVDeployment/Options/PatchSpecifierOrder.h"
#include "QVPackager/PatchSpecifierKey.h"

#include <algorithm>
#include <unordered_map>

namespace QVPackager
{

namespace
{
constexpr std::uint32_t kUninstallActionType = 3;

PatchSpecifier Normalised(const PatchSpecifier& patch)
{
    PatchSpecifier normalised = patch;
    // The catalog reports normalised keys with Reserved cleared, so a request entry is brought to
    // the same form before lookup.
    normalised.Key = QVDeployment::NormalizePatchKey(patch.Key);
    normalised.Reserved = 0;
    return normalised;
}
} // namespace

SRequestedPatches SortRequestedPatches(std::span<const PatchSpecifier> requested,
                                       const std::vector<PatchSpecifier>& unresolved,
                                       const std::function<bool(const PatchSpecifier&)>& isUninstallable)
{
    // Where each unresolved specifier stands in the request, found in one pass over the request, so
    // that matching stays linear in its size however many patches are unresolved.
    std::unordered_map<PatchSpecifier, std::vector<std::size_t>, PatchSpecifierHash, PatchSpecifierEqual>
        positions;
    positions.reserve(unresolved.size());
    for (const PatchSpecifier& missing : unresolved)
    {
        // try_emplace gives repeated unresolved specifiers one shared slot.
        positions.try_emplace(missing);
    }
    // With no unresolved entries the map is empty, so the request is not scanned at all.
    for (std::size_t index = 0; index < requested.size() && !positions.empty(); ++index)
    {
        if (const auto found = positions.find(Normalised(requested[index])); found != positions.end())
        {
            found->second.push_back(index);
        }
    }

    SRequestedPatches lists;
    std::vector<bool> removed(requested.size(), false);
    for (const PatchSpecifier& missing : unresolved)
    {
        const auto found = positions.find(missing);
        // Every unresolved entry was emplaced, so found is valid. The entry raises if the request
        // never held it, or if an earlier, equal unresolved entry already removed its copies.
        if (found->second.empty() || removed[found->second.front()])
        {
            throw QVCore::CInvalidOperationException(
                QVCore::CString::Format(u"Unresolved patch %s not found in original patch specifiers",
                                        QVCore::CGuid(missing.Key).ToString() +
                                            QVCore::CString::Format(u",%hu", missing.Region)),
                QV_SITE(u"QVPackager::CPackager::Initialize"));
        }
        // Every copy leaves the request. Distinct request keys (with and without bit 30) may share
        // one normalised key: each is reported, once.
        const std::size_t firstReported = lists.unresolved.size();
        // For example, in request [A, A', A], where A' differs from A only by bit 30, all three
        // positions are removed. The unresolved list gains A and A'; the second A matches the A
        // already reported. The search starts at firstReported, so it only covers this entry's own
        // reports.
        for (std::size_t index : found->second)
        {
            removed[index] = true;
            const PatchSpecifier& patch = requested[index];
            const auto reported = std::find_if(
                lists.unresolved.begin() + static_cast<std::ptrdiff_t>(firstReported), lists.unresolved.end(),
                [&](const PatchSpecifier& entry)
                { return QVDeployment::PatchSpecifierEquals(entry, patch); });
            if (reported == lists.unresolved.end())
            {
                lists.unresolved.push_back(patch);
            }
        }
    }
    for (std::size_t index = 0; index < requested.size(); ++index)
    {
        if (removed[index])
        {
            continue;
        }
        lists.installable.push_back(requested[index]);
        // The predicate is called once for each kept entry, duplicates included.
        if (isUninstallable(requested[index]))
        {
            lists.uninstallable.push_back(requested[index]);
        }
    }
    return lists;
}

bool IsUninstallable(const QVDeployment::CatalogPatch& entry)
{
    // A missing action index, a missing context or an index past the sequences all mean the patch
    // is not uninstallable.
    if (!entry.action || !entry.context || *entry.action >= entry.context->GetActionSequences().size())
    {
        return false;
    }
    const auto& actions = entry.context->GetActionSequences()[*entry.action].GetActions();
    const auto uninstall = std::find_if(actions.begin(), actions.end(),
                                        [](const QVDeployment::DeployAction& action)
                                        { return action.type == kUninstallActionType; });
    // Only the first uninstall-type action counts. If its command line is empty, the result is
    // false even when a later uninstall action has one.
    return uninstall != actions.end() && !uninstall->commandLine.empty();
}

} // namespace QVPackager
