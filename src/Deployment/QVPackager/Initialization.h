#pragma once

#include "QVPackager.h"
#include "QVPackager/RequestedPatches.h"

#include <memory>

namespace QVDeployment
{
class CDeploymentPackageBuilder;
}

namespace QVPackager
{

// The catalog half of Initialize: opens the custom patch files, loads the catalog for the
// requested patches, creates the package builder (stored in `packageBuilder` as soon as it exists,
// so a later failure leaves it in place) and sorts the request into the three lists. A custom file
// that cannot be opened, a catalog that fails to load and a null array with a count raise.
SRequestedPatches LoadCatalog(const InitializeParameters& parameters,
                              std::unique_ptr<QVDeployment::CDeploymentPackageBuilder>& packageBuilder);

} // namespace QVPackager
