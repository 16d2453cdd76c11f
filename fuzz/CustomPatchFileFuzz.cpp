// Custom patch files: the plain XML reading, the obfuscated fallback that follows an XML error,
// and the merge of the file with itself (every bulletin, patch and product a duplicate).

#include "QVEnginesCatalog/CatalogData/CCustomPatchCatalog.h"
#include "QVEnginesCatalog/CatalogData/CCustomPatchFile.h"

#include "QVCore/IO/CMemoryStream.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QVCore::IO::CReadOnlyRefMemoryStream stream(data, size);
    QVFuzz::Try(
        [&]
        {
            patchCatalogData::CCustomPatchFile file = patchCatalogData::CCustomPatchFile::Load(stream);
            const bool empty =
                file.GetBulletins().empty() && file.GetPatches().empty() && file.GetProducts().empty();
            const bool merged = QVFuzz::Try(
                [&] {
                    patchCatalogData::CCustomPatchCatalog catalog({file, file});
                });
            QVFuzz::Require(merged == empty, "a file merged with itself fails unless it is empty");
        });
    return 0;
}
