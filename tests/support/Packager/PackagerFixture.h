/*
 * Scaffolding for packager tests: patch specifiers taken from the small catalog, a helper that
 * builds a two-patch package, a thread launcher, and a fixture. SetUp writes the small catalog
 * into a temporary folder and creates an IPackager4. Tests then call InitializeWith and read the
 * resulting lists. The parameter and manifest structs hold raw pointers into caller-owned vectors
 * and strings, so these must outlive the packager call.
 */
#pragma once

#include "QVCore/CString.h"
#include "support/Packager/PackagerTesting.h"
#include "support/Packager/SmallCatalog.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <array>
#include <barrier>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace QVTest
{

constexpr HRESULT kNotInitialized = QV_HRESULT(0x800710DDu);
constexpr HRESULT kFileNotFound = QV_HRESULT(0x80070002u);

inline const GUID kUnknown = {0xF0000001u, 0x0001, 0x1111, {0x81, 0, 0, 0, 0, 0, 0, 1}};

// P1(1033) gives kPatch1 in region 1033, which is its English file in the small catalog; the last
// field stays 0.
inline PatchSpecifier P1(std::uint16_t region)
{
    return {SSmallCatalog::kPatch1, region, 0};
}

inline PatchSpecifier P2(std::uint16_t region)
{
    return {SSmallCatalog::Patch2Key(), region, 0};
}

inline std::u16string U16(const std::filesystem::path& path)
{
    return QVCore::CString::ToWideChar(path.string());
}

// Builds one package for a machine named after `tag`, holding both patches.
inline HRESULT BuildFor(IPackager4* packager, const std::string& tag, const std::filesystem::path& package)
{
    const std::u16string machine = QVCore::CString::ToWideChar("HOST-" + tag);
    std::array<PatchToDeploy, 2> patches{{{P1(1033), 1, nullptr}, {P2(1031), 2, nullptr}}};
    PackageManifest4 manifest{};
    manifest.MachineName = machine.c_str();
    manifest.MachineId = 1;
    manifest.PatchesToDeployCount = patches.size();
    manifest.PatchesToDeploy = patches.data();
    DeploymentOptions3 options{};
    const std::u16string path = U16(package);
    return packager->BuildDeploymentPackage(&manifest, path.c_str(), &options);
}

// Runs body(t, start) for t = 0 .. count-1, each on a thread of its own, and waits for them. The
// threads set off together where body calls start.arrive_and_wait().
inline void OnThreads(int count, const std::function<void(int t, std::barrier<>& start)>& body)
{
    // The barrier expects count arrivals, so if some threads call start.arrive_and_wait() and
    // others do not, the callers wait forever.
    std::barrier start(count);
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t)
    {
        // t is captured by value because the loop variable changes. start and body are captured by
        // reference and stay valid because every thread is joined below.
        threads.emplace_back([&, t] { body(t, start); });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
}

// A packager (IPackager4) beside a small catalog written for the test.
class CPackagerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        catalog_ = temp_.Path() / "catalog.zip";
        SSmallCatalog::Write(catalog_);
        catalogPath_ = U16(catalog_);
        // A fatal failure inside Create returns only from Create, but gtest then skips the test
        // body.
        Create(IID_IPackager4, packager_);
    }

    // The result points into patches and catalogPath_, so patches must outlive any use of it.
    // DeploymentId is a fixed value.
    InitializeParameters Parameters(const std::vector<PatchSpecifier>& patches) const
    {
        InitializeParameters parameters{};
        parameters.CatalogPath = catalogPath_.c_str();
        parameters.PatchesToLoadCount = patches.size();
        parameters.PatchesToLoad = patches.data();
        parameters.DeploymentId = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
        return parameters;
    }

    HRESULT InitializeWith(const std::vector<PatchSpecifier>& patches) const
    {
        const InitializeParameters parameters = Parameters(patches);
        return packager_->Initialize(&parameters);
    }

    struct SLists
    {
        std::vector<PatchSpecifier> installable, uninstallable, unresolved;
    };
    SLists Lists() const
    {
        PatchSpecifierList installable{}, uninstallable{}, unresolved{};
        EXPECT_EQ(S_OK, packager_->GetInstallablePatches(&installable));
        EXPECT_EQ(S_OK, packager_->GetUninstallablePatches(&uninstallable));
        EXPECT_EQ(S_OK, packager_->GetUnresolvedPatches(&unresolved));
        return {ToVector(installable), ToVector(uninstallable), ToVector(unresolved)};
    }

    // The probe uses P1(1033). Any result other than kNotInitialized, even an error, counts as
    // initialized.
    bool IsInitialized() const
    {
        const char16_t* name = nullptr;
        const PatchSpecifier patch = P1(1033);
        return packager_->GetPatchFileName(&patch, &name) != kNotInitialized;
    }

    QVTest::CTempDir temp_;
    std::filesystem::path catalog_;
    std::u16string catalogPath_;
    TRef<IPackager4> packager_;
};

} // namespace QVTest
