#pragma once

#include "QVCore/CVersion.h"
#include "QVDeployment/Catalog/CActionSequence.h"
#include "QVDeployment/Catalog/CLanguage.h"
#include "QVDeployment/Catalog/CatalogPatch.h"
#include "QVDeployment/Catalog/CatalogUrl.h"
#include "QVDeployment/Catalog/CertValidationCriteria.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace QVCatalogAuthoring
{

class ICatalogSigner;

// A catalog patch entry as the catalog lists it: the patch with its ids (action, vendor and URL ids,
// not indexes) and the optional "type" attribute.
struct SCatalogEntry
{
    QVDeployment::CatalogPatch patch;
    std::optional<std::int32_t> type;
    // Write the key as "id" (the id form) instead of "uid".
    bool idForm = false;
};

// Everything a catalog holds, in memory.
struct SCatalogDescription
{
    std::vector<QVDeployment::CLanguage> languages;
    std::vector<SCatalogEntry> patches;
    std::vector<QVDeployment::CActionSequence> actionSequences;
    std::vector<QVDeployment::CertValidationCriteria> vendorCriteria;
    std::vector<QVDeployment::CatalogUrl> urls;
    // Deployer core libraries by architecture (0 x86, 1 x64, 2 Arm64).
    std::map<std::uint32_t, std::vector<std::uint8_t>> deployerCores;
    QVCore::CVersion contentVersion{1, 0, 0, 0};
    // Tables written exactly as given (part name to XML text) instead of generated from the
    // records, for malformed forms; an ".obf" table is still encoded.
    std::map<std::u16string, std::string> replacedTables;
    // Tables left out of the catalog.
    std::vector<std::u16string> omittedTables;
    // Tables added only after the signature was made, so that it does not cover them.
    std::vector<std::u16string> tablesAddedAfterSigning;
};

enum class ECatalogSignature
{
    None,
    Pkcs7,  // signature part ".p7s"
    RawRsa, // signature part ".bin"
};

// Writes catalogs the way the catalog tools do: languages and vendor certificates as plain XML, the
// patch deployments, deploy actions and URLs as obfuscated parts, the deployer cores under
// "deployment/", optionally signed.
class CCatalogWriter
{
public:
    static void Write(const std::filesystem::path& path, const SCatalogDescription& description,
                      ECatalogSignature signature = ECatalogSignature::None,
                      const ICatalogSigner* signer = nullptr);

    // The XML of each table, as Write stores it (before encoding).
    static std::string LanguagesXml(const SCatalogDescription& description);
    static std::string PatchDeploymentsXml(const SCatalogDescription& description);
    static std::string DeployActionsXml(const SCatalogDescription& description);
    static std::string VendorCertificatesXml(const SCatalogDescription& description);
    static std::string UrlsXml(const SCatalogDescription& description);
};

} // namespace QVCatalogAuthoring
