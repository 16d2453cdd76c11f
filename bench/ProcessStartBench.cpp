// The time from `qvpkg build` starting to its first package, for a signed catalog like the sample
// one (the reference deployer core in its three places), each figure a whole process in a fresh
// output folder: the process alone (`qvpkg --version`), the process with Initialize (`qvpkg
// patches`), and the process with Initialize and one package (`qvpkg build`). The last benchmark
// prints the breakdown as counters ("start_ms", "initialize_ms", "first_package_ms") and the whole
// build against the raw work of reading a signed catalog once, every entry inflated and hashed by
// unzip and openssl in one pipe ("vs_unzip_sha256").
#include "BenchProcess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using QVBench::Quote;
using QVBench::Run;

constexpr const char* kDeploymentId = "0B5E7A1C-2D3E-4F50-8A6B-7C8D9E0F1A2B";

// A signing root and signer made with the openssl command, the sample catalog signed with them,
// trusted through QV_TRUSTED_ROOTS, and vendor files under the names the catalog lists.
struct CInputs
{
    fs::path folder;
    fs::path catalog;
    fs::path vendor;

    CInputs()
    {
        folder = QVBench::MakeScratchFolder();
        catalog = folder / "catalog.zip";
        vendor = folder / "vendor";
        const std::string f = Quote(folder);
        Run("cd " + f +
            " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj "
            "/CN=Bench"
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null"
            " && openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj /CN=Signer"
            " 2>/dev/null && openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
            " -out signer.pem -days 30 2>/dev/null");
        setenv("QV_TRUSTED_ROOTS", (folder / "ca.pem").c_str(), 1);
        QVBench::MakeSampleCatalog(folder, catalog,
                                   " --sign-cert " + Quote(folder / "signer.pem") + " --sign-key " +
                                       Quote(folder / "signer.key") + " --sig p7s");
        fs::create_directories(vendor);
        for (const char* name :
             {"kb5001001-x64.exe", "kb5001002-x64.exe", "kb5001002-x64_DEU.exe", "tool-5001.exe", "sp17.exe"})
        {
            fs::copy_file(QV_DEPLOYER_CORE, vendor / name);
        }
    }
    ~CInputs()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

const CInputs& Inputs()
{
    static const CInputs inputs;
    return inputs;
}

std::map<std::string, double> g_milliseconds;

// Runs the command once per iteration with a fresh, empty output folder; records the mean.
void TimeProcess(benchmark::State& state, const char* key, const std::string& command)
try
{
    g_milliseconds[key] = 1000 * QVBench::TimeCommandRuns(state, Inputs().folder / "out", command, true);
}
catch (const std::exception& error)
{
    state.SkipWithError(error.what());
}

std::string Qvpkg(const std::string& arguments)
{
    return std::string(QVPKG_PATH) + " " + arguments + " > /dev/null";
}

void BM_ProcessAlone(benchmark::State& state)
{
    TimeProcess(state, "alone", Qvpkg("--version"));
}

void BM_ProcessWithInitialize(benchmark::State& state)
{
    TimeProcess(state, "initialize",
                Qvpkg("-q patches --catalog " + Quote(Inputs().catalog) +
                      " --patch 6F1C2A10-3B4D-4E5F-8A9B-0C1D2E3F4A01:1033"));
}

void BM_ProcessWithFirstPackage(benchmark::State& state)
{
    TimeProcess(state, "build",
                Qvpkg("-q build --catalog " + Quote(Inputs().catalog) + " --vendor-files " +
                      Quote(Inputs().vendor) + " --support-files " +
                      Quote(fs::path(QV_SOURCE_DIR) / "samples/support") + " --deployment-id " +
                      kDeploymentId + " --request " +
                      Quote(fs::path(QV_SOURCE_DIR) / "samples/requests/workstation-01.json") + " --out " +
                      Quote(Inputs().folder / "out/ws.zip")));
}

void BM_UnzipAndSha256(benchmark::State& state)
{
    TimeProcess(state, "raw", "unzip -p " + Quote(Inputs().catalog) + " | openssl dgst -sha256 > /dev/null");
    const auto& ms = g_milliseconds;
    if (ms.count("alone") && ms.count("initialize") && ms.count("build") && ms.count("raw") &&
        ms.at("raw") > 0)
    {
        state.counters["start_ms"] = ms.at("alone");
        state.counters["initialize_ms"] = ms.at("initialize") - ms.at("alone");
        state.counters["first_package_ms"] = ms.at("build") - ms.at("initialize");
        state.counters["vs_unzip_sha256"] = ms.at("build") / ms.at("raw");
    }
}

BENCHMARK(BM_ProcessAlone)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessWithInitialize)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessWithFirstPackage)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnzipAndSha256)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
