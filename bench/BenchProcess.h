#pragma once

// For benchmarks that drive the built qvpkg as a user would: shell commands, a scratch folder,
// the sample catalog made by qvpkg itself.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace QVBench
{

inline std::string Quote(const std::filesystem::path& path)
{
    // Built up in place: GCC 12 at -O3 mistakes "'" + std::string&& for an overlapping copy.
    std::string quoted = "'";
    quoted += path.string();
    quoted += '\'';
    return quoted;
}

inline void Run(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
    {
        throw std::runtime_error("failed: " + command);
    }
}

// A new empty folder under the temporary folder.
inline std::filesystem::path MakeScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
    {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

// The sample catalog description made into `catalog` with the reference deployer core (without
// its debug information, as catalogs carry it) and the extra `qvpkg catalog make` arguments.
inline void MakeSampleCatalog(const std::filesystem::path& folder, const std::filesystem::path& catalog,
                              const std::string& extraArguments = {})
{
    Run("strip --strip-debug " + Quote(QV_DEPLOYER_CORE) + " -o " + Quote(folder / "QVDeployerCore.so"));
    Run(std::string(QVPKG_PATH) + " -q catalog make " +
        Quote(std::filesystem::path(QV_SOURCE_DIR) / "samples/catalog/catalog.json") + " --out " +
        Quote(catalog) + " --deployer-core " + Quote(folder / "QVDeployerCore.so") + extraArguments);
}

// Runs the command once per iteration, `out` emptied before each run (and made again when asked),
// each run's wall time the iteration's time. Returns the mean seconds of a run.
inline double TimeCommandRuns(benchmark::State& state, const std::filesystem::path& out,
                              const std::string& command, bool makeOut = false)
{
    double total = 0;
    for (auto _ : state)
    {
        std::filesystem::remove_all(out);
        if (makeOut)
        {
            std::filesystem::create_directories(out);
        }
        const auto start = std::chrono::steady_clock::now();
        Run(command);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    return total / static_cast<double>(state.iterations());
}

} // namespace QVBench
