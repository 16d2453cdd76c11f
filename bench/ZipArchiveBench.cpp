// CZipArchive::AddEntry (stored) of 256 MiB in 8 entries, then Commit, against `cp` of the same
// 256 MiB in the same run. The archive copies the bytes twice (into temporary files, then into
// the archive), so the target is half the throughput of cp. The growth of the peak resident set
// during the archive's work shows that entries are never held whole in memory.

#include "BenchSupport.h"

#include "QVCore/CString.h"
#include "QVCore/IO/Compression/CZipArchive.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace QVCore::IO::Compression;
namespace fs = std::filesystem;

using QVBench::ResetPeak;
using QVBench::StatusKb;
using QVBench::WorkDir;

namespace
{
constexpr std::size_t kEntries = 8;
constexpr std::size_t kEntrySize = 32u << 20;
constexpr std::size_t kTotal = kEntries * kEntrySize;

const std::vector<std::uint8_t>& Entry()
{
    static const std::vector<std::uint8_t> bytes = []
    {
        std::vector<std::uint8_t> data(kEntrySize);
        for (std::size_t i = 0; i < data.size(); ++i)
        {
            data[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
        }
        return data;
    }();
    return bytes;
}

void BM_CopyWithCp(benchmark::State& state)
{
    const fs::path source = WorkDir() / "source.bin";
    {
        std::ofstream out(source, std::ios::binary);
        for (std::size_t i = 0; i < kEntries; ++i)
        {
            out.write(reinterpret_cast<const char*>(Entry().data()),
                      static_cast<std::streamsize>(kEntrySize));
        }
    }
    const fs::path target = WorkDir() / "copy.bin";
    const std::string command = "cp '" + source.string() + "' '" + target.string() + "'";
    for (auto _ : state)
    {
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError("cp failed");
        }
        state.PauseTiming();
        fs::remove(target);
        state.ResumeTiming();
    }
    fs::remove(source);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}

void BM_ZipAddStoredAndCommit(benchmark::State& state)
{
    const fs::path path = WorkDir() / "archive.zip";
    const std::u16string widePath = QVCore::CString::ToWideChar(path.string());
    Entry();
    long growthKb = 0;
    for (auto _ : state)
    {
        const long before = StatusKb("VmRSS:");
        ResetPeak();
        {
            CZipArchive archive(widePath.c_str(), ZipArchiveMode::Create);
            for (std::size_t i = 0; i < kEntries; ++i)
            {
                const std::u16string name = u"entry" + std::u16string(1, static_cast<char16_t>(u'0' + i));
                archive.AddEntry(name.c_str(), Entry().data(), Entry().size(), false);
            }
            archive.Commit();
        }
        growthKb = std::max(growthKb, StatusKb("VmHWM:") - before);
        state.PauseTiming();
        fs::remove(path);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(growthKb) / 1024.0;
}

BENCHMARK(BM_CopyWithCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ZipAddStoredAndCommit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    QVBench::CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fs::remove_all(WorkDir());
    const auto ours = reporter.rates.find("BM_ZipAddStoredAndCommit");
    const auto cp = reporter.rates.find("BM_CopyWithCp");
    if (ours != reporter.rates.end() && cp != reporter.rates.end() && cp->second > 0)
    {
        std::printf("AddEntry stored + Commit / cp: %.3f (target >= 0.5)\n", ours->second / cp->second);
    }
    return 0;
}
