#pragma once

#include "QVCatalogAuthoring/CCatalogWriter.h"
#include "QVPackager.h"

#include <filesystem>

namespace QVTest
{

// A catalog small enough to reason about in a test:
// - kPatch1: GUID key, "patch1.exe" in English (region 1033, 1000 bytes, URL) and German (region
//   1031, 2000 bytes, URL), a vendor with an "all trusted" rule, deploy actions with an uninstall
//   command line;
// - kPatch2: id form (kPatch2Id), "patch2.msu", one "All Languages" file of 3000 bytes without
//   URL, no certificate-set vendor, deploy actions without uninstall step.
// The three deployer cores are the versioned fixture module.
struct SSmallCatalog
{
    static const GUID kPatch1;
    static constexpr std::uint32_t kPatch2Id = 4242;
    static GUID Patch2Key();

    static QVCatalogAuthoring::SCatalogDescription Description();
    // Writes the catalog, signed by the shared test signer when `sign` (its root is the shared CA).
    static void Write(const std::filesystem::path& path, bool sign = false);
};

} // namespace QVTest
