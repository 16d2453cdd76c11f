#pragma once

#include "QVEnginesCatalog/CatalogData/CustomPatchRecords.h"

#include <string>
#include <vector>

namespace QVCore::IO
{
class CStream;
}

namespace patchCatalogData
{

// One custom patch file: patches of the caller's own, with their bulletins and products.
class CCustomPatchFile
{
public:
    // Reads the file as XML with root "Custom"; a file that is not XML is taken as an obfuscated
    // part and read again decoded (after a warning). The stream must be readable and seekable.
    // Structural errors: CInvalidOperationException "Error: '%s' encountered at input line %u,
    // position %u".
    static CCustomPatchFile Load(QVCore::IO::CStream& stream);

    const std::u16string& GetUserFriendlyName() const { return userFriendlyName_; }
    const std::vector<Bulletin>& GetBulletins() const { return bulletins_; }
    const std::vector<CustomPatch>& GetPatches() const { return patches_; }
    const std::vector<Product>& GetProducts() const { return products_; }

private:
    static CCustomPatchFile LoadPlainText(QVCore::IO::CStream& stream);

    std::u16string userFriendlyName_;
    std::vector<Bulletin> bulletins_;
    std::vector<CustomPatch> patches_;
    std::vector<Product> products_;
};

} // namespace patchCatalogData
