/*
 * Builds one combined list each of bulletins, patches and products from several custom patch
 * files, refusing any entry that repeats one already taken. Files are merged in order, each
 * contributing bulletins, then patches, then products. Every new entry is checked by a linear scan
 * over everything merged so far, so repeats inside one file are caught as well as repeats across
 * files. The first repeat throws and ends construction.
 */
#include "QVEnginesCatalog/CatalogData/CCustomPatchCatalog.h"

#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/OrdinalIgnoreCase.h"

#include <algorithm>

namespace patchCatalogData
{

namespace
{
// Fills the message's single %s with the duplicate's identity and throws; being noreturn, callers
// need no path after it.
[[noreturn]] void ThrowDuplicate(const char16_t* format, const std::u16string& what, const char16_t* function)
{
    throw QVCore::CInvalidOperationException(QVCore::CString::Format(format, what), QV_SITE(function));
}
} // namespace

CCustomPatchCatalog::CCustomPatchCatalog(const std::vector<CCustomPatchFile>& files)
{
    for (const CCustomPatchFile& file : files)
    {
        MergeBulletins(file);
        MergePatches(file);
        MergeProducts(file);
    }
}

void CCustomPatchCatalog::MergeBulletins(const CCustomPatchFile& file)
{
    for (const Bulletin& bulletin : file.GetBulletins())
    {
        const bool duplicate =
            std::any_of(bulletins_.begin(), bulletins_.end(),
                        [&](const Bulletin& merged) {
                            // A bulletin repeats when either its ID matches or its name matches
                            // ignoring case, so "MS-01" and "ms-01" collide even with different
                            // IDs.
                            return merged.ID == bulletin.ID ||
                                   QVCore::CompareOrdinalIgnoreCase(merged.Name, bulletin.Name) == 0;
                        });
        if (duplicate)
        {
            ThrowDuplicate(u"Duplicate bulletin information detected with bulletin '%s'", bulletin.Name,
                           u"patchCatalogData::CCustomPatchCatalog::MergeBulletins");
        }
        bulletins_.push_back(bulletin);
    }
}

void CCustomPatchCatalog::MergePatches(const CCustomPatchFile& file)
{
    for (const CustomPatch& patch : file.GetPatches())
    {
        const bool duplicate =
            std::any_of(patches_.begin(), patches_.end(),
                        [&](const CustomPatch& merged) { return merged.Name == patch.Name; });
        if (duplicate)
        {
            ThrowDuplicate(u"Duplicate patch information detected with patch '%s'", patch.Name.ToString(),
                           u"patchCatalogData::CCustomPatchCatalog::MergePatches");
        }
        patches_.push_back(patch);
    }
}

void CCustomPatchCatalog::MergeProducts(const CCustomPatchFile& file)
{
    for (const Product& product : file.GetProducts())
    {
        const bool duplicate =
            std::any_of(products_.begin(), products_.end(),
                        [&](const Product& merged)
                        { return merged.ProductID == product.ProductID && merged.SPID == product.SPID; });
        if (duplicate)
        {
            ThrowDuplicate(u"Duplicate product information detected with product '%s'",
                           product.ProductID.ToString() + u"," + product.SPID,
                           u"patchCatalogData::CCustomPatchCatalog::MergeProducts");
        }
        products_.push_back(product);
    }
}

} // namespace patchCatalogData
