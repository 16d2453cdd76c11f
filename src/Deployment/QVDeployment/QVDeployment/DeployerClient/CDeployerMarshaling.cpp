/*
 * Flattens a machine manifest into one CMarshaledManifest block that a deployer core reads.
 * Marshal first counts every specifier (machine patches, each instance's patches, each group's
 * prerequisites) and allocates one shared array of exactly that size. It then fills instance
 * records, then group records, then the machine record, each pointer addressing its own run of the
 * array. Since the array is never resized after allocation, those pointers stay valid for the
 * block's life.
 */
#include "QVDeployment/DeployerClient/CDeployerMarshaling.h"

#include "QVCore/CArgumentException.h"

#include <algorithm>

namespace QVDeployment
{

namespace
{

// Zero-fills the field, then copies the name; the name must leave room for its terminator.
void CopyName(const std::u16string& name, char16_t (&field)[kMarshaledNameLength], const char16_t* tooLong,
              const char16_t* function)
{
    // At most 255 code units: e.g. a 255-unit name fits with field[255] left as the terminator,
    // while 256 throws.
    if (name.size() >= kMarshaledNameLength)
    {
        throw QVCore::CArgumentException(u"in", tooLong, QV_SITE(function));
    }
    // Zero-fills the whole field, so no bytes from an earlier name remain after the terminator.
    std::fill(std::begin(field), std::end(field), u'\0');
    std::copy(name.begin(), name.end(), field);
}

} // namespace

// All three arrays are sized here and never resized, which keeps pointers into them stable.
CMarshaledManifest::CMarshaledManifest(std::size_t specifierCapacity, std::size_t instanceCount,
                                       std::size_t groupCount)
    : specifiers_(specifierCapacity), instances_(instanceCount), groups_(groupCount)
{
}

const PatchSpecifier* CDeployerMarshaling::MarshalVector(const std::vector<PatchSpecifier>& list,
                                                         std::span<PatchSpecifier> storage,
                                                         std::size_t& filled)
{
    // Testing filled first and then comparing against the remaining room never adds numbers that
    // could overflow: with storage 5, filled 3 and a list of 3, 3 > 2 throws.
    if (filled > storage.size() || list.size() > storage.size() - filled)
    {
        throw QVCore::CArgumentException(u"storage", u"Storage not large enough.",
                                         QV_SITE(u"QVDeployment::CDeployerMarshaling::MarshalVector"));
    }
    // For an empty list this is the current end, which may be one past the last element.
    PatchSpecifier* start = storage.data() + filled;
    std::copy(list.begin(), list.end(), start);
    filled += list.size();
    return start;
}

std::unique_ptr<CMarshaledManifest> CDeployerMarshaling::Marshal(const CMachineManifest& manifest)
{
    static constexpr const char16_t* kFunction = u"QVDeployment::CDeployerMarshaling::Marshal";
    // Rejects a long machine name before anything is allocated; CopyName checks it again when
    // filling.
    if (manifest.GetMachineName().size() >= kMarshaledNameLength)
    {
        throw QVCore::CArgumentException(u"in", u"Machine name too long.", QV_SITE(kFunction));
    }

    const auto& instances = manifest.GetProductInstancePatches();
    const auto& groups = manifest.GetPatchGroups();
    // For example 2 machine patches, instances with 1 and 3 patches and one group with 2
    // prerequisites give a total of 8.
    std::size_t total = manifest.GetPatches().size();
    for (const auto& instance : instances)
    {
        total += instance.GetPatches().size();
    }
    for (const auto& group : groups)
    {
        total += group.prerequisites.size();
    }

    auto block = std::make_unique<CMarshaledManifest>(total, instances.size(), groups.size());
    // filled_ advances through this span, so runs appear in array order: instances, then groups,
    // then machine patches.
    std::span<PatchSpecifier> storage(block->specifiers_);

    for (std::size_t i = 0; i < instances.size(); ++i)
    {
        MarshaledInstance& record = block->instances_[i];
        CopyName(instances[i].GetInstanceName(), record.name, u"Instance name too long.", kFunction);
        record.patches = MarshalVector(instances[i].GetPatches(), storage, block->filled_);
        record.patchCount = instances[i].GetPatches().size();
    }

    for (std::size_t i = 0; i < groups.size(); ++i)
    {
        MarshaledGroup& record = block->groups_[i];
        // The target is copied inline; reserved stays zero because the vector value-initialised
        // each record.
        record.targetKey = groups[i].target.Key;
        record.targetRegion = groups[i].target.Region;
        record.prerequisites = MarshalVector(groups[i].prerequisites, storage, block->filled_);
        record.prerequisiteCount = groups[i].prerequisites.size();
    }

    MarshaledMachine& machine = block->machine_;
    machine.patches = MarshalVector(manifest.GetPatches(), storage, block->filled_);
    CopyName(manifest.GetMachineName(), machine.name, u"Machine name too long.", kFunction);
    machine.patchCount = manifest.GetPatches().size();
    machine.instanceCount = instances.size();
    // These stay valid because the block can be neither copied nor moved.
    machine.instances = block->instances_.data();
    machine.groupCount = groups.size();
    machine.groups = block->groups_.data();
    return block;
}

} // namespace QVDeployment
