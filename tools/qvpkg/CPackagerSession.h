#pragma once

#include "QVPackager.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace qvpkg
{

// The packager library, loaded by path the way a console loads it, and closed when the object
// goes away. The path: `path` when given, else the setting QV_LIBRARY_PATH, else
// "libQVPackager.so.9" found through the tool's run path.
class CPackagerLibrary
{
public:
    explicit CPackagerLibrary(const std::string& path);
    CPackagerLibrary(const CPackagerLibrary&) = delete;
    CPackagerLibrary& operator=(const CPackagerLibrary&) = delete;
    ~CPackagerLibrary();

    QVPackager::TPackagerPtr<IPackager4> CreatePackager() const;

private:
    void* handle_ = nullptr;
    PFN_CreatePackager create_ = nullptr;
};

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

// Creates a packager on `library` and initialises it; throws CHResultError naming the catalog when
// Initialize fails (CUntrustedCatalogError when the catalog's signer is not trusted).
QVPackager::TPackagerPtr<IPackager4> InitializePackager(const CPackagerLibrary& library,
                                                        const CInitializeSettings& settings);

} // namespace qvpkg
