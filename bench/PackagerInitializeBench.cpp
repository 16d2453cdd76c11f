// Initialize with every patch of the catalog benchmark's catalog requested (about 30 MB of
// patch-deployment XML, tracing at level 0), against CDeploymentCatalog::Load of the same catalog
// and request alone, in the same run; both read the file each time, as the first load in a process
// does. Then a second Initialize of the unchanged file, which is served from the first one's
// reading. At the end the ratios of the times are printed.

#include "BenchCatalog.h"
#include "BenchRatio.h"

#include "QVCatalogAuthoring/SyntheticCatalog.h"
#include "QVDeployment/Catalog/CDeploymentCatalog.h"
#include "QVPackager.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace
{

struct SFixture : QVBench::SBenchCatalog
{
    std::int64_t catalogSize = 0;
};

const SFixture& Fixture()
{
    static const std::unique_ptr<SFixture> fixture = []
    {
        auto f = std::make_unique<SFixture>();
        QVBench::WriteBenchCatalog(*f, QVCatalogAuthoring::SyntheticCatalog(QVBench::kCatalogPatchCount));
        f->catalogSize = static_cast<std::int64_t>(std::filesystem::file_size(f->dir.Path() / "catalog.cab"));
        return f;
    }();
    return *fixture;
}

void BM_CatalogLoad(benchmark::State& state)
{
    const SFixture& fixture = Fixture();
    const std::vector<QVDeployment::CMachineManifest> manifests = {{u"ignored", fixture.request, {}, {}}};
    for (auto _ : state)
    {
        state.PauseTiming();
        QVBench::MarkChanged(fixture);
        state.ResumeTiming();
        std::vector<PatchSpecifier> unresolved;
        auto catalog = QVDeployment::CDeploymentCatalog::Load(fixture.path, {}, manifests, unresolved);
        benchmark::DoNotOptimize(catalog.GetPatches().data());
    }
    state.SetBytesProcessed(state.iterations() * fixture.catalogSize);
}

// Initialize of the fixture's catalog, every time as the first one (the file marked changed
// before each), or every time as a second one of the unchanged file.
void PackagerInitialize(benchmark::State& state, bool first)
{
    const SFixture& fixture = Fixture();
    IPackager4* packager = nullptr;
    if (CreatePackager(IID_IPackager4, reinterpret_cast<void**>(&packager)) != S_OK)
    {
        state.SkipWithError("CreatePackager failed");
        return;
    }
    InitializeParameters parameters{};
    parameters.CatalogPath = fixture.path.c_str();
    parameters.PatchesToLoadCount = fixture.request.size();
    parameters.PatchesToLoad = fixture.request.data();
    if (!first && packager->Initialize(&parameters) != S_OK)
    {
        state.SkipWithError("Initialize failed");
    }
    for (auto _ : state)
    {
        if (first)
        {
            state.PauseTiming();
            QVBench::MarkChanged(fixture);
            state.ResumeTiming();
        }
        if (packager->Initialize(&parameters) != S_OK)
        {
            state.SkipWithError("Initialize failed");
            break;
        }
    }
    PatchSpecifierList installable{}, unresolved{};
    packager->GetInstallablePatches(&installable);
    packager->GetUnresolvedPatches(&unresolved);
    state.counters["installable"] = static_cast<double>(installable.Count);
    state.counters["unresolved"] = static_cast<double>(unresolved.Count);
    packager->Release();
    state.SetBytesProcessed(state.iterations() * fixture.catalogSize);
}

void BM_PackagerInitialize(benchmark::State& state)
{
    PackagerInitialize(state, true);
}

void BM_PackagerInitializeAgain(benchmark::State& state)
{
    PackagerInitialize(state, false);
}

BENCHMARK(BM_CatalogLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PackagerInitialize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PackagerInitializeAgain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    QVBench::CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTimeRatio("Initialize / CDeploymentCatalog::Load", "BM_PackagerInitialize",
                            "BM_CatalogLoad", 1.1);
    reporter.PrintTimeRatio("second Initialize / first Initialize", "BM_PackagerInitializeAgain",
                            "BM_PackagerInitialize", 0.05, 2);
    return 0;
}
