// CLogWriterTraceListener at full verbosity against a plain loop that writes the same lines,
// already formatted as UTF-8, with write(2) under a mutex. 100,000 records of about 200 characters
// per iteration, rotation on with 10 MB files; the ratio of the two throughputs is printed at the end.

#include "BenchRatio.h"
#include "QVCore/CString.h"
#include "QVCore/Diagnostics/CLogWriterTraceListener.h"
#include "QVCore/Diagnostics/CTraceFormatter.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

using namespace QVCore::Diagnostics;
using QVCore::CString;
namespace fs = std::filesystem;

namespace
{
// One formatted line per record; each iteration writes all of them, so every iteration moves
// Workload().bytes bytes.
constexpr int kRecords = 100000;
// Passed to the listener as its rotation size. At about 200 bytes a line, 100,000 lines come to
// roughly 20 MB, so each iteration crosses this limit at least once.
constexpr std::int64_t kMaximumFileSize = 10 * 1000 * 1000;

// Built once and shared by both benchmarks: the listener gets the messages, the raw loop gets the
// lines, and both report the same byte count.
struct SWorkload
{
    // One record serves every line, so lines differ only in their message.
    CTraceRecord record = CTraceRecord::Now(u"QVPackager::CPackager::BuildDeploymentPackage",
                                            u"/src/Deployment/QVPackager/CPackager.cpp", 412);
    std::vector<std::u16string> messages;
    std::vector<std::string> lines; // the same records formatted, UTF-8, with their line end
    // Sum of the sizes of the lines, including each "\r\n".
    std::size_t bytes = 0;
};

const SWorkload& Workload()
{
    // Function-local static, built on the first call; main calls Workload() before the runs, so
    // neither benchmark pays for building it.
    static const SWorkload workload = []
    {
        SWorkload w;
        for (int i = 0; i < kRecords; ++i)
        {
            std::u16string message = CString::Format(
                u"Adding part '/patches/%08x/deployment.xml' for patch %d of product instance %d, region %d; "
                u"digest 5f1c0e4b8d2a7c9e3b6f0a1d4e7c2b9f8a3d6e1c; ",
                static_cast<std::uint32_t>(i * 2654435761u), i, i % 97, i % 37);
            // Pads with dots or cuts to exactly 150 UTF-16 units, so a message keeps the same
            // length whatever the digits of i.
            message.resize(150, u'.');
            // Formats with CTraceFormatter from the same record, source, level and message the
            // listener receives. The result is converted to UTF-8 and ended with CRLF, so the raw
            // loop writes the listener's text without paying for the formatting.
            w.lines.push_back(CString::ToMultiByte(CTraceFormatter::Format(
                                  w.record, u"QVN.Packager", TraceEventType::Verbose, 0, message)) +
                              "\r\n");
            w.bytes += w.lines.back().size();
            w.messages.push_back(std::move(message));
        }
        return w;
    }();
    return workload;
}

fs::path WorkDir()
{
    // The process id keeps separate runs apart; being static, every call returns the same path.
    static const fs::path dir = fs::temp_directory_path() / ("qv-logbench-" + std::to_string(::getpid()));
    return dir;
}

void FreshDir()
{
    // Each iteration starts in an empty folder, so no run appends to or rotates the files of an
    // earlier one.
    fs::remove_all(WorkDir());
    fs::create_directories(WorkDir());
}

void BM_WriteUnderMutex(benchmark::State& state)
{
    const SWorkload& w = Workload();
    // Uncontended, since the loop runs on one thread; each write still pays for taking it.
    std::mutex lock;
    for (auto _ : state)
    {
        // The folder reset is untimed; opening the file is timed.
        state.PauseTiming();
        FreshDir();
        state.ResumeTiming();
        const int fd =
            ::open((WorkDir() / "raw.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        for (const std::string& line : w.lines)
        {
            std::lock_guard guard(lock);
            // A partial or failed write marks the benchmark as errored and ends the loop.
            if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            {
                state.SkipWithError("short write");
                break;
            }
        }
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w.bytes));
}

void BM_LogWriterTraceListener(benchmark::State& state)
{
    const SWorkload& w = Workload();
    const std::u16string path = CString::ToWideChar((WorkDir() / "QVPackager.log").string());
    for (auto _ : state)
    {
        state.PauseTiming();
        FreshDir();
        state.ResumeTiming();
        // Constructed inside the timed region, so opening the file and the destruction at the end
        // of each iteration are both counted.
        CLogWriterTraceListener listener(path.c_str(), u"NativeLog", kMaximumFileSize, 5);
        for (const std::u16string& message : w.messages)
        {
            listener.TraceEvent(w.record, u"QVN.Packager", TraceEventType::Verbose, 0, message);
        }
        // An empty current path is taken as the listener having stopped writing, and the run is
        // reported as an error.
        if (listener.GetCurrentPath().empty())
        {
            state.SkipWithError("the listener disabled itself");
        }
    }
    // Same byte count as the raw loop, so the two throughputs compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w.bytes));
}

// Fixed at 10 iterations and timed in real time, because the work is file I/O.
BENCHMARK(BM_WriteUnderMutex)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_LogWriterTraceListener)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Workload();
    QVBench::CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fs::remove_all(WorkDir());
    reporter.PrintRatio("CLogWriterTraceListener / write(2) under a mutex", "BM_LogWriterTraceListener",
                        "BM_WriteUnderMutex", 0.5);
    return 0;
}
