// Batch builds with qvpkg: 200 packages of a small request set built by one process, then by two
// processes (two shards) under GNU parallel, in the same run; and, in one process, the time of a
// package built in a batch next to the same package built alone after Initialize. Compare the
// "speedup" counter (target at least 1.7 on two cores) and "batch_vs_alone" (target at most 1.1).
// Then 2,000 packages, five rounds, each round one process on one thread, one process on two
// threads (--jobs 2) and two shards under GNU parallel, taken in turns so that all three see the
// machine's load alike: "jobs2_speedup" and "shards2_speedup" are the medians of the rounds' ratios
// (target at least 1.8 each), their "_min" and "_max" the spread. In the same rounds, the raw system
// calls alone write the same 2,000 package sizes durably (scratch file, sync, rename, folder sync) on
// one thread and on two: "raw_writes_jobs2_speedup" is what the storage allows two threads of such a
// batch, and "raw_write_cpu_ms" the CPU time one such write costs, the floor under a package's.

#include "BenchProcess.h"
#include "CBuildRequest.h"
#include "CPackagerSession.h"
#include "PatchText.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;
using QVBench::Quote;
using QVBench::Run;
using QVBench::TimeCommandRuns;
constexpr int kPackages = 200;
constexpr int kManyPackages = 2000;
constexpr int kRounds = 5;
constexpr const char* kDeploymentId = "0B5E7A1C-2D3E-4F50-8A6B-7C8D9E0F1A2B";

// The sample catalog (unsigned, the reference deployer core inside), vendor files under the names
// it lists, and `packages` request files cycled from the three sample machines.
struct CInputs
{
    fs::path folder;
    fs::path catalog;
    fs::path vendor;
    fs::path requests;

    explicit CInputs(int packages)
    {
        folder = QVBench::MakeScratchFolder();
        catalog = folder / "catalog.zip";
        vendor = folder / "vendor";
        requests = folder / "requests";
        QVBench::MakeSampleCatalog(folder, catalog);
        fs::create_directories(vendor);
        const std::string payload(64 << 10, 'v');
        for (const char* name :
             {"kb5001001-x64.exe", "kb5001002-x64.exe", "kb5001002-x64_DEU.exe", "tool-5001.exe", "sp17.exe"})
        {
            std::ofstream(vendor / name, std::ios::binary) << payload;
        }
        fs::create_directories(requests);
        std::vector<nlohmann::json> templates;
        for (const char* name : {"server-01.json", "workstation-01.json", "workstation-02.json"})
        {
            templates.push_back(
                nlohmann::json::parse(std::ifstream(fs::path(QV_SOURCE_DIR) / "samples/requests" / name)));
        }
        for (int i = 0; i < packages; ++i)
        {
            nlohmann::json request = templates[i % templates.size()];
            request["machine"] = request["machine"].get<std::string>() + "-" + std::to_string(i);
            char name[32];
            std::snprintf(name, sizeof name, "m%04d.json", i);
            std::ofstream(requests / name) << request.dump();
        }
    }
    ~CInputs()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    std::string BuildCommand(const fs::path& out) const
    {
        return std::string(QVPKG_PATH) + " -q build --catalog " + Quote(catalog) + " --vendor-files " +
               Quote(vendor) + " --deployment-id " + kDeploymentId + " --requests " + Quote(requests) +
               " --out-dir " + Quote(out);
    }
};

const CInputs& Inputs()
{
    static const CInputs inputs(kPackages);
    return inputs;
}

double g_oneProcessSeconds = 0;

void BM_BatchOneProcess(benchmark::State& state)
try
{
    const CInputs& inputs = Inputs();
    const fs::path out = inputs.folder / "one";
    g_oneProcessSeconds = TimeCommandRuns(state, out, inputs.BuildCommand(out));
    state.counters["packages"] = kPackages;
}
catch (const std::exception& error)
{
    state.SkipWithError(error.what());
}
BENCHMARK(BM_BatchOneProcess)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_BatchTwoProcessesParallel(benchmark::State& state)
try
{
    const CInputs& inputs = Inputs();
    const fs::path out = inputs.folder / "two";
    const double seconds = TimeCommandRuns(
        state, out, "parallel -j2 --halt now,fail=1 " + inputs.BuildCommand(out) + " --shard {}/2 ::: 0 1");
    if (g_oneProcessSeconds > 0 && seconds > 0)
    {
        state.counters["speedup"] = g_oneProcessSeconds / seconds;
    }
}
catch (const std::exception& error)
{
    state.SkipWithError(error.what());
}
BENCHMARK(BM_BatchTwoProcessesParallel)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The seconds of one run of `command` into a fresh `out`.
double TimeOnce(const fs::path& out, const std::string& command)
{
    fs::remove_all(out);
    const auto start = std::chrono::steady_clock::now();
    Run(command);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// "<name>" the median of the rounds' ratios `base` / `ours`, "<name>_min" and "<name>_max" their spread.
void SetSpeedup(benchmark::State& state, const std::string& name, const std::vector<double>& base,
                const std::vector<double>& ours)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < base.size() && i < ours.size(); ++i)
    {
        ratios.push_back(base[i] / ours[i]);
    }
    if (ratios.empty())
    {
        return;
    }
    state.counters[name] = Median(ratios);
    state.counters[name + "_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters[name + "_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters[name + "_s"] = Median(ours);
}

// The CPU time so far of the process (CLOCK_PROCESS_CPUTIME_ID) or of this thread, in milliseconds.
double CpuMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void Check(bool succeeded, const char* what)
{
    if (!succeeded)
    {
        throw std::runtime_error(std::string(what) + " failed");
    }
}

// The sizes of the packages a run left in out, in name order.
std::vector<std::size_t> PackageSizes(const fs::path& out)
{
    std::vector<fs::path> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(out))
    {
        if (entry.path().extension() == ".zip")
        {
            names.push_back(entry.path());
        }
    }
    std::sort(names.begin(), names.end());
    std::vector<std::size_t> sizes;
    for (const fs::path& name : names)
    {
        sizes.push_back(static_cast<std::size_t>(fs::file_size(name)));
    }
    return sizes;
}

// One package's bytes as a batch must write them: into a new scratch file beside the target, synced,
// renamed over the target, the folder synced.
void WriteDurably(int folder, const fs::path& target, const char* bytes, std::size_t size)
{
    const fs::path scratch = target.string() + ".tmp";
    const int file = open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    Check(file >= 0, "open");
    Check(write(file, bytes, size) == static_cast<ssize_t>(size), "write");
    Check(fsync(file) == 0, "fsync");
    Check(close(file) == 0, "close");
    Check(rename(scratch.c_str(), target.c_str()) == 0, "rename");
    Check(fsync(folder) == 0, "fsync folder");
}

struct SRawWrites
{
    double seconds = 0;
    double cpuMs = 0;
};

// What no package builder can leave out, with nothing else: each package's bytes written into a new
// scratch file, synced, renamed over the package's name and the folder synced, the packages shared
// among `threads` threads.
SRawWrites TimeRawDurableWrites(const fs::path& out, const std::vector<std::size_t>& sizes, int threads)
{
    fs::remove_all(out);
    fs::create_directories(out);
    const std::vector<char> bytes(*std::max_element(sizes.begin(), sizes.end()), 'p');
    const double cpuStart = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t)
    {
        workers.emplace_back(
            [&, t]
            {
                try
                {
                    const int folder = open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                    Check(folder >= 0, "open folder");
                    for (std::size_t i = static_cast<std::size_t>(t); i < sizes.size();
                         i += static_cast<std::size_t>(threads))
                    {
                        WriteDurably(folder, out / ("p" + std::to_string(i) + ".zip"), bytes.data(),
                                     sizes[i]);
                    }
                    close(folder);
                }
                catch (...)
                {
                    failures[static_cast<std::size_t>(t)] = std::current_exception();
                }
            });
    }
    for (std::thread& worker : workers)
    {
        worker.join();
    }
    for (const std::exception_ptr& failure : failures)
    {
        if (failure)
        {
            std::rethrow_exception(failure);
        }
    }
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            CpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpuStart};
}

// 2,000 packages: one process on one thread, on two threads, and two single-thread shards.
void BM_Batch2000Rounds(benchmark::State& state)
try
{
    static const CInputs inputs(kManyPackages);
    const fs::path out = inputs.folder / "many";
    const std::string command = inputs.BuildCommand(out);
    std::vector<double> oneThread, twoThreads, twoShards, rawOne, rawTwo, rawCpu;
    for (auto _ : state)
    {
        for (int round = 0; round < kRounds; ++round)
        {
            oneThread.push_back(TimeOnce(out, command + " --jobs 1"));
            const std::vector<std::size_t> sizes = PackageSizes(out);
            if (sizes.size() != static_cast<std::size_t>(kManyPackages))
            {
                throw std::runtime_error("the batch left " + std::to_string(sizes.size()) + " packages");
            }
            twoThreads.push_back(TimeOnce(out, command + " --jobs 2"));
            twoShards.push_back(
                TimeOnce(out, "parallel -j2 --halt now,fail=1 " + command + " --shard {}/2 ::: 0 1"));
            const SRawWrites raw = TimeRawDurableWrites(out, sizes, 1);
            rawOne.push_back(raw.seconds);
            rawCpu.push_back(raw.cpuMs / static_cast<double>(sizes.size()));
            rawTwo.push_back(TimeRawDurableWrites(out, sizes, 2).seconds);
        }
        state.SetIterationTime(Median(oneThread));
    }
    state.counters["packages"] = kManyPackages;
    state.counters["one_thread_s"] = Median(oneThread);
    state.counters["one_thread_s_min"] = *std::min_element(oneThread.begin(), oneThread.end());
    state.counters["one_thread_s_max"] = *std::max_element(oneThread.begin(), oneThread.end());
    SetSpeedup(state, "jobs2_speedup", oneThread, twoThreads);
    SetSpeedup(state, "shards2_speedup", oneThread, twoShards);
    SetSpeedup(state, "raw_writes_jobs2_speedup", rawOne, rawTwo);
    state.counters["raw_write_cpu_ms"] = Median(rawCpu);
}
catch (const std::exception& error)
{
    state.SkipWithError(error.what());
}
BENCHMARK(BM_Batch2000Rounds)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// One initialised packager in this process, for the package-level comparison.
struct CSession
{
    std::unique_ptr<qvpkg::CBuildRequest> request =
        qvpkg::CBuildRequest::Load(fs::path(QV_SOURCE_DIR) / "samples/requests/workstation-01.json");
    QVPackager::TPackagerPtr<IPackager4> packager;

    CSession()
    {
        qvpkg::CInitializeSettings settings;
        settings.catalog = Inputs().catalog.string();
        settings.vendorFiles = Inputs().vendor.string();
        settings.patches = request->NamedPatches();
        packager = qvpkg::InitializePackager(settings);
    }
    double Build(const fs::path& package)
    {
        const std::u16string path = QVPackager::ToUtf16(package.string());
        const auto start = std::chrono::steady_clock::now();
        QVPackager::ThrowIfFailed(
            packager->BuildDeploymentPackage(&request->Manifest(), path.c_str(), &request->Options()),
            "BuildDeploymentPackage");
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

double g_aloneSeconds = 0;
// The CPU time of one package in a batch, for the comparison with the raw writes.
double g_packageCpuMs = 0;

// The first package a freshly initialised packager builds.
void BM_PackageAloneAfterInitialize(benchmark::State& state)
{
    try
    {
        double total = 0;
        for (auto _ : state)
        {
            CSession session;
            const double seconds = session.Build(Inputs().folder / "alone.zip");
            state.SetIterationTime(seconds);
            total += seconds;
        }
        g_aloneSeconds = total / static_cast<double>(state.iterations());
    }
    catch (const std::exception& error)
    {
        state.SkipWithError(error.what());
    }
}
BENCHMARK(BM_PackageAloneAfterInitialize)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The same package, built again and again by one packager: the time of one package in a batch.
void BM_PackageInBatch(benchmark::State& state)
{
    try
    {
        CSession session;
        double total = 0;
        int i = 0;
        const double cpuStart = CpuMs(CLOCK_THREAD_CPUTIME_ID);
        for (auto _ : state)
        {
            const double seconds =
                session.Build(Inputs().folder / ("batch-" + std::to_string(i++ % 8) + ".zip"));
            state.SetIterationTime(seconds);
            total += seconds;
        }
        g_packageCpuMs =
            (CpuMs(CLOCK_THREAD_CPUTIME_ID) - cpuStart) / static_cast<double>(state.iterations());
        state.counters["cpu_ms"] = g_packageCpuMs;
        if (g_aloneSeconds > 0)
        {
            state.counters["batch_vs_alone"] =
                total / static_cast<double>(state.iterations()) / g_aloneSeconds;
        }
    }
    catch (const std::exception& error)
    {
        state.SkipWithError(error.what());
    }
}
BENCHMARK(BM_PackageInBatch)->UseManualTime()->Iterations(kPackages)->Unit(benchmark::kMillisecond);

// The same package's bytes written durably by the raw system calls alone, in the same folder and
// rotation of names: the CPU time under which no package of that size can go here.
// "package_cpu_over_raw" compares BM_PackageInBatch's CPU time with it.
void BM_RawDurableWriteInBatch(benchmark::State& state)
{
    try
    {
        const fs::path folder = Inputs().folder;
        const std::size_t size = static_cast<std::size_t>(fs::file_size(folder / "batch-0.zip"));
        const std::vector<char> bytes(size, 'p');
        const int handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        Check(handle >= 0, "open folder");
        int i = 0;
        const double cpuStart = CpuMs(CLOCK_THREAD_CPUTIME_ID);
        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            WriteDurably(handle, folder / ("raw-" + std::to_string(i++ % 8) + ".zip"), bytes.data(), size);
            state.SetIterationTime(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        const double cpuMs =
            (CpuMs(CLOCK_THREAD_CPUTIME_ID) - cpuStart) / static_cast<double>(state.iterations());
        close(handle);
        state.counters["cpu_ms"] = cpuMs;
        if (g_packageCpuMs > 0 && cpuMs > 0)
        {
            state.counters["package_cpu_over_raw"] = g_packageCpuMs / cpuMs;
        }
    }
    catch (const std::exception& error)
    {
        state.SkipWithError(error.what());
    }
}
BENCHMARK(BM_RawDurableWriteInBatch)->UseManualTime()->Iterations(kPackages)->Unit(benchmark::kMillisecond);

} // namespace
