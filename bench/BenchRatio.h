#pragma once

// Collects the bytes_per_second and CPU time of every benchmark of a run, so that a program can print how its
// own code compares with the raw library measured in the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace QVBench
{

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
                rates_[run.run_name.function_name] = found->second;
            }
            if (run.iterations > 0)
            {
                cpuSeconds_[run.run_name.function_name] =
                    run.cpu_accumulated_time / static_cast<double>(run.iterations);
            }
        }
    }

    // Prints "<label>: <ours / theirs> (target >= <target>)" when both ran.
    void PrintRatio(const char* label, const char* ours, const char* theirs, double target) const
    {
        const auto a = rates_.find(ours);
        const auto b = rates_.find(theirs);
        if (a != rates_.end() && b != rates_.end() && b->second > 0)
        {
            std::printf("%s: %.3f (target >= %.1f)\n", label, a->second / b->second, target);
        }
    }

    // For two benchmarks over the same bytes: prints "<label>: <time of ours / time of theirs>
    // (target <= <target>)" when both ran, the target with that many decimals.
    void PrintTimeRatio(const char* label, const char* ours, const char* theirs, double target,
                        int targetDecimals = 1) const
    {
        const auto a = rates_.find(ours);
        const auto b = rates_.find(theirs);
        if (a != rates_.end() && b != rates_.end() && a->second > 0)
        {
            std::printf("%s: %.3f (target <= %.*f)\n", label, b->second / a->second, targetDecimals, target);
        }
    }

    // For two benchmarks over the same bytes: prints "<label>: <CPU time of ours / CPU time of theirs>
    // (target <= <target>)" when both ran. A benchmark whose work runs on more than one thread measures
    // the CPU time of the whole process (MeasureProcessCPUTime), so that no thread's share is missed.
    void PrintCpuTimeRatio(const char* label, const char* ours, const char* theirs, double target) const
    {
        const auto a = cpuSeconds_.find(ours);
        const auto b = cpuSeconds_.find(theirs);
        if (a != cpuSeconds_.end() && b != cpuSeconds_.end() && b->second > 0)
        {
            std::printf("%s: %.3f (target <= %.1f)\n", label, a->second / b->second, target);
        }
    }

private:
    std::map<std::string, double> rates_;
    std::map<std::string, double> cpuSeconds_;
};

} // namespace QVBench
