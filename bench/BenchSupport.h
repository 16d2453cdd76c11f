#pragma once

// What the benchmark programs share: a scratch folder and the resident-set figures of this process.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace QVBench
{

// A fresh folder under the temporary folder, made on first use; the program removes it.
inline const std::filesystem::path& WorkDir()
{
    static const std::filesystem::path dir = []
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvbench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
        {
            std::abort();
        }
        return std::filesystem::path(pattern);
    }();
    return dir;
}

// Kilobytes from a line of /proc/self/status ("VmRSS:", "VmHWM:").
inline long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind(field, 0) == 0)
        {
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
        }
    }
    return -1;
}

// Starts a new peak (VmHWM) from the current resident set.
inline void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The console report, keeping each benchmark's byte rate and mean real time by function name so
// that main can print the ratios of one run.
class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& report) override
    {
        ConsoleReporter::ReportRuns(report);
        for (const Run& run : report)
        {
            const auto found = run.counters.find("bytes_per_second");
            if (found != run.counters.end())
            {
                rates[run.run_name.function_name] = found->second;
            }
            times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> rates;
    std::map<std::string, double> times;
};

} // namespace QVBench
