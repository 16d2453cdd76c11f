#pragma once

// The catalog the catalog benchmarks load: the synthetic catalog of 14,000 patches (about 30 MB of
// patch-deployment XML), with every patch requested in a region that its first language serves.

#include "QVCore/CString.h"
#include "QVPackager.h"

#include "QVCatalogAuthoring/CCatalogWriter.h"
#include "support/TestPaths.h"

#include <filesystem>
#include <string>
#include <vector>

namespace QVBench
{

constexpr std::size_t kCatalogPatchCount = 14000;
constexpr std::uint16_t kCatalogRegion = 1005;

struct SBenchCatalog
{
    QVTest::CTempDir dir;
    std::u16string path;
    std::vector<PatchSpecifier> request;
};

// Writes the described catalog into the folder and asks for every patch of it.
inline void WriteBenchCatalog(SBenchCatalog& catalog,
                              const QVCatalogAuthoring::SCatalogDescription& description)
{
    QVCatalogAuthoring::CCatalogWriter::Write(catalog.dir.Path() / "catalog.cab", description);
    catalog.path = QVCore::CString::ToWideChar((catalog.dir.Path() / "catalog.cab").string());
    for (const QVCatalogAuthoring::SCatalogEntry& entry : description.patches)
    {
        catalog.request.push_back({entry.patch.key, kCatalogRegion, 0});
    }
}

// Moves the catalog file's modification time, so that the next load reads the file afresh instead of
// serving it from the process's earlier reading: for benchmarks that time a first load.
inline void MarkChanged(const SBenchCatalog& catalog)
{
    std::filesystem::last_write_time(catalog.dir.Path() / "catalog.cab",
                                     std::filesystem::file_time_type::clock::now());
}

} // namespace QVBench
