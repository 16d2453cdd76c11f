#pragma once

#include "QVEnginesCatalog/CatalogData/CCustomPatchFile.h"

#include <vector>

namespace patchCatalogData
{

// The custom patch files merged into one set, each list in file order.
class CCustomPatchCatalog
{
public:
    // Merges bulletins, patches and products of every file. A bulletin with the ID or the name
    // (ignoring case) of one merged before, a patch with the key of one merged before, or a
    // product with the ProductID and SPID of one merged before raises CInvalidOperationException.
    explicit CCustomPatchCatalog(const std::vector<CCustomPatchFile>& files);

    const std::vector<Bulletin>& GetBulletins() const { return bulletins_; }
    const std::vector<CustomPatch>& GetPatches() const { return patches_; }
    const std::vector<Product>& GetProducts() const { return products_; }

private:
    void MergeBulletins(const CCustomPatchFile& file);
    void MergePatches(const CCustomPatchFile& file);
    void MergeProducts(const CCustomPatchFile& file);

    std::vector<Bulletin> bulletins_;
    std::vector<CustomPatch> patches_;
    std::vector<Product> products_;
};

} // namespace patchCatalogData
