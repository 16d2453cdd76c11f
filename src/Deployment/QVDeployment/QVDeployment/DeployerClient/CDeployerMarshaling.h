#pragma once

#include "QVDeployment/DeployerClient/IDeployerCore.h"
#include "QVDeployment/Options/CMachineManifest.h"

#include <memory>
#include <span>
#include <vector>

namespace QVDeployment
{

// A marshaled machine manifest: the machine record and the arrays its pointers address, owned
// together and freed as a whole. Not copyable or movable, since the record points into it.
class CMarshaledManifest
{
public:
    CMarshaledManifest(std::size_t specifierCapacity, std::size_t instanceCount, std::size_t groupCount);
    CMarshaledManifest(const CMarshaledManifest&) = delete;
    CMarshaledManifest& operator=(const CMarshaledManifest&) = delete;

    const MarshaledMachine* Get() const { return &machine_; }

private:
    friend class CDeployerMarshaling;

    MarshaledMachine machine_{};
    std::vector<PatchSpecifier> specifiers_;
    std::size_t filled_ = 0;
    std::vector<MarshaledInstance> instances_;
    std::vector<MarshaledGroup> groups_;
};

// Turns a machine manifest into the fixed-layout block a deployer core reads.
class CDeployerMarshaling
{
public:
    // Names of 256 or more code units raise CArgumentException ("in"): "Machine name too long.",
    // "Instance name too long.".
    static std::unique_ptr<CMarshaledManifest> Marshal(const CMachineManifest& manifest);

    // Appends list at filled and returns where it starts (the current end when list is empty).
    // A list that does not fit raises CArgumentException ("storage", "Storage not large enough.").
    static const PatchSpecifier* MarshalVector(const std::vector<PatchSpecifier>& list,
                                               std::span<PatchSpecifier> storage, std::size_t& filled);
};

} // namespace QVDeployment
