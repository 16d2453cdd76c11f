#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QVDeployment
{

// One step of a deploy action sequence, carried as the catalog states it; the deployer core
// interprets the fields.
struct DeployAction
{
    std::uint32_t type = 0;     // attribute "T"
    std::u16string name;        // attribute "N"
    std::u16string destination; // attribute "Dest"
    std::u16string commandLine; // attribute "CL"
};

// The deploy steps of a patch, under the id the catalog's patches refer to.
class CActionSequence
{
public:
    // A catalogId of 0 raises CArgumentOutOfRangeException ("catalogId", "Zero is a reserved id").
    CActionSequence(std::u16string label, std::vector<DeployAction> actions, std::uint32_t catalogId);

    const std::u16string& GetLabel() const { return label_; }
    const std::vector<DeployAction>& GetActions() const { return actions_; }
    std::uint32_t GetCatalogId() const { return catalogId_; }

private:
    std::u16string label_;
    std::vector<DeployAction> actions_;
    std::uint32_t catalogId_;
};

} // namespace QVDeployment
