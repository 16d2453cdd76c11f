#pragma once

#include "QVPackager.hpp"

#include <string>
#include <vector>

namespace qvpkg
{

// A packager from the library linked into qvpkg, made through CreatePackager as a console makes
// one. qvpkg holds that one copy of the library (its other commands use the same code), so the
// process has one of every process-wide state: trace log, thread pool, trusted roots.
QVPackager::TPackagerPtr<IPackager4> CreatePackager();

// What Initialize is given.
struct CInitializeSettings
{
    std::string catalog;
    std::vector<std::string> customFiles;
    std::vector<PatchSpecifier> patches;
    std::string vendorFiles;
    std::string supportFiles;
    bool verifySupportFiles = false;
    GUID deploymentId{};
    std::uint32_t traceLevel = 0;
    std::string traceLog;
};

// Creates a packager and initialises it; throws CHResultError naming the catalog when Initialize
// fails (CUntrustedCatalogError when the catalog's signer is not trusted).
QVPackager::TPackagerPtr<IPackager4> InitializePackager(const CInitializeSettings& settings);

} // namespace qvpkg
