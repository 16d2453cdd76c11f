#pragma once

#include "QVDeployment/Catalog/CActionSequence.h"
#include "QVDeployment/Catalog/CLanguage.h"
#include "QVDeployment/Catalog/CatalogUrl.h"
#include "QVDeployment/Catalog/CertValidationCriteria.h"

#include <string>
#include <vector>

namespace QVDeployment
{

// The catalog data that patches refer to by index. One context is shared by a catalog and every
// patch and file taken from it; it does not change once the catalog is built.
class CCatalogContext
{
public:
    CCatalogContext(std::u16string catalogFileName, std::vector<CLanguage> languages,
                    std::vector<CActionSequence> actionSequences,
                    std::vector<CertValidationCriteria> vendorCriteria, std::vector<CatalogUrl> urls)
        : catalogFileName_(std::move(catalogFileName)), languages_(std::move(languages)),
          actionSequences_(std::move(actionSequences)), vendorCriteria_(std::move(vendorCriteria)),
          urls_(std::move(urls))
    {
    }

    // Empty for a catalog that was not read from a file.
    const std::u16string& GetCatalogFileName() const { return catalogFileName_; }
    const std::vector<CLanguage>& GetLanguages() const { return languages_; }
    const std::vector<CActionSequence>& GetActionSequences() const { return actionSequences_; }
    const std::vector<CertValidationCriteria>& GetVendorCriteria() const { return vendorCriteria_; }
    const std::vector<CatalogUrl>& GetUrls() const { return urls_; }

    // The language with that id, or nullptr.
    const CLanguage* FindLanguage(std::uint32_t id) const;

private:
    std::u16string catalogFileName_;
    std::vector<CLanguage> languages_;
    std::vector<CActionSequence> actionSequences_;
    std::vector<CertValidationCriteria> vendorCriteria_;
    std::vector<CatalogUrl> urls_;
};

} // namespace QVDeployment
