#pragma once

#include "QVDeployment/Catalog/CCatalogContext.h"
#include "QVDeployment/Catalog/CatalogPatch.h"

#include <cstdint>
#include <vector>

// The catalog tables a target machine needs, written from a catalog subset. Every reference
// resolves inside the package: a patch's "actionId" is the "ID" of a "DA" element (context index
// + 1, as 0 is reserved), a file's "urlId" is the "id" of a "url" element and a patch's
// "certificateSetVendorId" the "id" of a "vendor" element (both the catalog's own ids).
namespace QVDeployment
{

// "deployment/patchDeployments.obf", before encoding. An unknown download method raises
// CArgumentOutOfRangeException ("Unsupported DownloadMethod").
std::vector<std::uint8_t> WritePatchDeploymentsPart(const CCatalogContext& context,
                                                    const std::vector<CatalogPatch>& patches);

// "deployment/vendorCertificates.xml". A specific list without subjects or issuers raises
// CPackageBuilderException 2; an unknown rule CPackageBuilderException 2 naming the rule.
std::vector<std::uint8_t> WriteVendorCertificatesPart(const CCatalogContext& context);

// "deployment/deployActions.obf", before encoding.
std::vector<std::uint8_t> WriteDeployActionsPart(const CCatalogContext& context);

// "deployment/languages.xml".
std::vector<std::uint8_t> WriteLanguagesPart(const CCatalogContext& context);

// "deployment/urls.obf", before encoding.
std::vector<std::uint8_t> WriteUrlsPart(const CCatalogContext& context);

} // namespace QVDeployment
