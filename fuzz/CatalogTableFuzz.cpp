// The catalog's table readers over arbitrary decoded content: the first byte picks the table, the
// rest is the table's XML. Every id the readers filter on is requested (patch keys in both id forms
// and one GUID taken from the input), so the records are read whole.

#include "QVDeployment/Catalog/CatalogTables.h"
#include "QVDeployment/Options/PatchSpecifierOrder.h"

#include "QVCore/IO/CMemoryStream.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>

namespace
{

constexpr std::uint32_t kRequestedIds = 64;

std::vector<PatchSpecifier> RequestedPatches(const std::uint8_t* data, std::size_t size)
{
    std::vector<PatchSpecifier> requested;
    for (std::uint32_t id = 0; id < kRequestedIds; ++id)
    {
        for (std::uint16_t kind : {0, 1})
        {
            PatchSpecifier specifier{};
            specifier.Key = QVDeployment::MakeIdFormPatchKey(id, kind);
            requested.push_back(specifier);
        }
    }
    if (size >= sizeof(GUID))
    {
        PatchSpecifier specifier{};
        std::memcpy(&specifier.Key, data, sizeof(GUID));
        requested.push_back(specifier);
    }
    QVDeployment::SortAndDeduplicate(requested);
    return requested;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
    {
        return 0;
    }
    const std::uint8_t table = data[0] % 5;
    QVCore::IO::CReadOnlyRefMemoryStream stream(data + 1, size - 1);
    std::vector<std::uint64_t> ids(kRequestedIds);
    std::iota(ids.begin(), ids.end(), 0);
    std::vector<std::uint16_t> regions(kRequestedIds);
    std::iota(regions.begin(), regions.end(), 1000);
    using namespace QVDeployment::CatalogTables;
    QVFuzz::Try(
        [&]
        {
            switch (table)
            {
            case 0:
                (void)ReadLanguages(stream, regions);
                break;
            case 1:
                for (const QVDeployment::CatalogPatch& patch :
                     ReadPatchDeployments(stream, RequestedPatches(data + 1, size - 1), true, true))
                {
                    (void)patch.SupportsRegion(1033);
                    (void)patch.GetFileName(1033);
                }
                break;
            case 2:
                (void)ReadDeployActions(stream, ids);
                break;
            case 3:
                (void)ReadCertValidationCriteria(stream, ids);
                break;
            default:
                (void)ReadUrls(stream, ids);
                break;
            }
        });
    return 0;
}
