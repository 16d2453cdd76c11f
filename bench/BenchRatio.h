#pragma once

// Collects the bytes_per_second of every benchmark of a run, so that a program can print how its own
// code compares with the raw library measured in the same run.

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

private:
    std::map<std::string, double> rates_;
};

} // namespace QVBench
