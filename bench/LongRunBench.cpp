// A console's day in one process: 1,000 cycles of CreatePackager, Initialize over a small signed
// catalog, BuildDeploymentPackage of one machine's package with a vendor file, and Release. The
// resident set after the first cycle and after the last are reported (flat: the last within a few
// MiB of the first), with the time of one cycle. Under the address sanitizer's leak checker
// (a QV_SANITIZE build) the program's exit reports anything the cycles leaked.

#include "BenchSupport.h"
#include "QVPackager.h"

#include "QVCore/CString.h"
#include "support/Packager/SmallCatalog.h"
#include "support/TestPki.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using QVBench::StatusKb;
using QVBench::WorkDir;
using QVCore::CString;

namespace
{

constexpr int kCycles = 1000;

HRESULT Cycle(const std::u16string& catalog, const std::u16string& vendor, const std::u16string& package)
{
    IPackager4* packager = nullptr;
    if (HRESULT hr = CreatePackager(IID_IPackager4, reinterpret_cast<void**>(&packager)); FAILED(hr))
    {
        return hr;
    }
    const PatchSpecifier toLoad[] = {{QVTest::SSmallCatalog::kPatch1, 1033, 0}};
    InitializeParameters parameters{};
    parameters.CatalogPath = catalog.c_str();
    parameters.PatchesToLoadCount = 1;
    parameters.PatchesToLoad = toLoad;
    parameters.VendorPatchesPath = vendor.c_str();
    HRESULT hr = packager->Initialize(&parameters);
    if (SUCCEEDED(hr))
    {
        const PatchToDeploy patches[] = {{toLoad[0], 1, nullptr}};
        PackageManifest4 manifest{};
        manifest.MachineName = u"HOST";
        manifest.PatchesToDeployCount = 1;
        manifest.PatchesToDeploy = patches;
        DeploymentOptions3 options{};
        hr = packager->BuildDeploymentPackage(&manifest, package.c_str(), &options);
    }
    packager->Release();
    return hr;
}

void BM_InitializeBuildCycles(benchmark::State& state)
{
    const fs::path catalog = WorkDir() / "catalog.zip";
    const fs::path vendor = WorkDir() / "vendor";
    const fs::path out = WorkDir() / "out";
    fs::create_directories(vendor);
    fs::create_directories(out);
    QVTest::SSmallCatalog::Write(catalog, true);
    std::ofstream(vendor / "patch1.exe", std::ios::binary) << std::string(256 * 1024, 'v');
    setenv("QV_TRUSTED_ROOTS", QVTest::CTestPki::Shared().Ca().certificatePem.c_str(), 1);
    const std::u16string catalogPath = CString::ToWideChar(catalog.string());
    const std::u16string vendorPath = CString::ToWideChar(vendor.string());
    const std::u16string packagePath = CString::ToWideChar((out / "package.zip").string());

    for (auto _ : state)
    {
        long firstKb = 0;
        for (int i = 0; i < kCycles; ++i)
        {
            if (const HRESULT hr = Cycle(catalogPath, vendorPath, packagePath); hr != S_OK)
            {
                state.SkipWithError(
                    ("cycle " + std::to_string(i) + " failed: " + std::to_string(hr)).c_str());
                return;
            }
            if (i == 0)
            {
                firstKb = StatusKb("VmRSS:");
            }
        }
        const long lastKb = StatusKb("VmRSS:");
        state.counters["rss_first_kb"] = static_cast<double>(firstKb);
        state.counters["rss_last_kb"] = static_cast<double>(lastKb);
        state.counters["rss_growth_kb"] = static_cast<double>(lastKb - firstKb);
    }
    state.counters["seconds_per_cycle"] =
        benchmark::Counter(static_cast<double>(kCycles) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    fs::remove_all(WorkDir());
}

} // namespace

BENCHMARK(BM_InitializeBuildCycles)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
