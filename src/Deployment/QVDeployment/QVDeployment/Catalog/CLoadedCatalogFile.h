#pragma once

#include "QVDeployment/Catalog/CCatalogContext.h"
#include "QVDeployment/Catalog/CatalogRecords.h"
#include "QVPackager.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QVDeployment
{

// A catalog file as one load opened and verified it: the open package, for the reads of every
// request and the ones that come later (the deployer core), and, once a second request comes,
// every entry of its tables. The first request reads only what it asks for, so a process that
// loads one catalog pays no more than that read; the whole tables are read once, for the
// requests after it. Any number of requests, on any thread, share it.
class CLoadedCatalogFile : public std::enable_shared_from_this<CLoadedCatalogFile>
{
    struct SPassKey
    {
        explicit SPassKey() = default;
    };

public:
    // Opens the file (a signed one verified, as CDeploymentPackageReader does, with its traces and
    // failures). Its tables are read by Select.
    static std::shared_ptr<const CLoadedCatalogFile> Load(const std::u16string& path);

    // For Load alone.
    CLoadedCatalogFile(SPassKey, std::u16string path, CDeploymentPackageReader reader);
    CLoadedCatalogFile(const CLoadedCatalogFile&) = delete;
    CLoadedCatalogFile& operator=(const CLoadedCatalogFile&) = delete;

    // The records that the reads for the request (normalised, sorted, without duplicates, not
    // empty) give: languages for its regions, the requested patches, and the action sequences,
    // vendor rules and URLs those patches name, each in document order. The first call reads them
    // so; the first call after it reads the tables whole, and every later call picks from those.
    // A table with a fault in some entry is left to be read per request, so that the fault fails
    // only the requests that reach it, as it always did.
    SCatalogRecords Select(const std::vector<PatchSpecifier>& requested) const;

    // The package as the load opened it. The pointer keeps this object alive.
    std::shared_ptr<SOpenCatalog> GetOpenCatalog() const;

    // Whether the verification the load made would accept the file now: true for an unsigned
    // catalog; for a signed one, whether its signer's chain still builds to a trusted root (the
    // roots may have changed, or a certificate expired, since).
    bool IsStillAccepted() const;

    // Traces, for a load served by this file, that the file was not opened again, and its content
    // version as the open traced it.
    void TraceReused() const;

private:
    struct SWholeTables
    {
        std::optional<std::vector<CLanguage>> languages;
        std::optional<std::vector<CatalogPatch>> patches;
        std::optional<std::vector<CActionSequence>> actionSequences;
        std::optional<std::vector<CertValidationCriteria>> vendorCriteria;
        std::optional<std::vector<CatalogUrl>> urls;
    };

    static SWholeTables ReadWholeTables(CDeploymentPackageReader& reader);

    // The whole tables, read on the call after the first; none before it.
    std::shared_ptr<const SWholeTables> WholeTables() const;

    std::u16string path_;
    std::optional<QVCore::Security::Cryptography::CX509Certificate> signer_;
    std::u16string contentVersion_;
    // Read under its own lock, which also guards the two below.
    std::shared_ptr<SOpenCatalog> open_;
    mutable bool selected_ = false;
    mutable std::shared_ptr<const SWholeTables> tables_;
};

} // namespace QVDeployment
