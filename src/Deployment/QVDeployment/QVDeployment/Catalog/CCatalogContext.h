#pragma once

#include "QVDeployment/Catalog/CActionSequence.h"
#include "QVDeployment/Catalog/CDeploymentPackageReader.h"
#include "QVDeployment/Catalog/CLanguage.h"
#include "QVDeployment/Catalog/CatalogUrl.h"
#include "QVDeployment/Catalog/CertValidationCriteria.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace QVDeployment
{

// The catalog file as it was opened (and its signature verified) by the load. Later reads of the
// file go through this handle, so a file put at the same path afterwards is never read instead.
struct SOpenCatalog
{
    explicit SOpenCatalog(CDeploymentPackageReader openedReader) : reader(std::move(openedReader)) {}

    std::mutex mutex; // the reader reads through one file position
    CDeploymentPackageReader reader;
};

// The catalog data that patches refer to by index. One context is shared by a catalog and every
// patch and file taken from it; it does not change once the catalog is built.
class CCatalogContext
{
public:
    CCatalogContext(std::u16string catalogFileName, std::vector<CLanguage> languages,
                    std::vector<CActionSequence> actionSequences,
                    std::vector<CertValidationCriteria> vendorCriteria, std::vector<CatalogUrl> urls,
                    std::shared_ptr<SOpenCatalog> openCatalog = nullptr)
        : catalogFileName_(std::move(catalogFileName)), languages_(std::move(languages)),
          actionSequences_(std::move(actionSequences)), vendorCriteria_(std::move(vendorCriteria)),
          urls_(std::move(urls)), openCatalog_(std::move(openCatalog)),
          languageIndex_(IndexLanguages(languages_))
    {
    }

    // Empty for a catalog that was not read from a file.
    const std::u16string& GetCatalogFileName() const { return catalogFileName_; }
    // The file as the load opened it; null when the catalog was not read from a file.
    const std::shared_ptr<SOpenCatalog>& GetOpenCatalog() const { return openCatalog_; }
    const std::vector<CLanguage>& GetLanguages() const { return languages_; }
    const std::vector<CActionSequence>& GetActionSequences() const { return actionSequences_; }
    const std::vector<CertValidationCriteria>& GetVendorCriteria() const { return vendorCriteria_; }
    const std::vector<CatalogUrl>& GetUrls() const { return urls_; }

    // The first language with that id, or nullptr.
    const CLanguage* FindLanguage(std::uint32_t id) const;

private:
    // Every file of every patch looks up its languages: ids with their positions, sorted.
    static std::vector<std::pair<std::uint32_t, std::size_t>>
    IndexLanguages(const std::vector<CLanguage>& languages);

    std::u16string catalogFileName_;
    std::vector<CLanguage> languages_;
    std::vector<CActionSequence> actionSequences_;
    std::vector<CertValidationCriteria> vendorCriteria_;
    std::vector<CatalogUrl> urls_;
    std::shared_ptr<SOpenCatalog> openCatalog_;
    std::vector<std::pair<std::uint32_t, std::size_t>> languageIndex_;
};

} // namespace QVDeployment
