// CDeflateStream against zlib called directly with the same parameters (raw deflate, level 6,
// memory level 8, 16 KiB output steps), on 32 MiB of XML-like text. Compare the bytes_per_second of
// each pair; the ratio is printed at the end.

#include "BenchRatio.h"
#include "QVCore/IO/CMemoryStream.h"
#include "QVCore/IO/Compression/CDeflateStream.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace QVCore::IO;
using namespace QVCore::IO::Compression;

namespace
{
// kChunk is both the output step of compression and the input slice of decompression, in both the
// zlib and the stream versions.
constexpr std::size_t kInputSize = 32u << 20;
constexpr std::size_t kChunk = 16384;

// Built once. Lines are appended until at least 32 MiB are present, then the vector is cut to
// exactly kInputSize, so the last line may end mid-way.
const std::vector<std::uint8_t>& Input()
{
    static const std::vector<std::uint8_t> input = []
    {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(kInputSize);
        for (unsigned i = 0; bytes.size() < kInputSize; ++i)
        {
            const std::string line = "<PatchDeployment id=\"" + std::to_string(i * 2654435761u % 1000003) +
                                     "\" region=\"" + std::to_string(i % 37) + "\"><File name=\"kb" +
                                     std::to_string(i % 9973) + ".msu\" size=\"" +
                                     std::to_string(i * 17 % 65536) + "\"/></PatchDeployment>\n";
            bytes.insert(bytes.end(), line.begin(), line.end());
        }
        bytes.resize(kInputSize);
        return bytes;
    }();
    return input;
}

// windowBits -15 means raw deflate with no zlib header. With Z_FINISH, deflate returns Z_OK while
// it still fills each 16 KiB buffer and Z_STREAM_END after the last one, so the loop appends every
// filled step.
std::vector<std::uint8_t> ZlibCompress(const std::vector<std::uint8_t>& input)
{
    std::vector<std::uint8_t> out;
    // Only a starting capacity: insert grows the vector if the output is larger.
    out.reserve(input.size() / 4);
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> buffer(kChunk);
    zs.next_in = const_cast<Bytef*>(input.data());
    zs.avail_in = static_cast<uInt>(input.size());
    int status;
    do
    {
        zs.next_out = buffer.data();
        zs.avail_out = kChunk;
        status = deflate(&zs, Z_FINISH);
        out.insert(out.end(), buffer.begin(),
                   buffer.begin() + static_cast<std::ptrdiff_t>(kChunk - zs.avail_out));
    } while (status == Z_OK);
    deflateEnd(&zs);
    return out;
}

// The output is sized to kInputSize because this only ever inflates Input(). The loop ends on
// Z_STREAM_END or on any other non-OK status, and input is refilled whenever inflate has consumed
// the current slice.
std::vector<std::uint8_t> ZlibDecompress(const std::vector<std::uint8_t>& input)
{
    std::vector<std::uint8_t> out(kInputSize);
    z_stream zs{};
    inflateInit2(&zs, -15);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    // Fed in 16 KiB slices, as the stream reads them.
    std::size_t at = 0;
    int status = Z_OK;
    while (status == Z_OK)
    {
        if (zs.avail_in == 0)
        {
            zs.next_in = const_cast<Bytef*>(input.data() + at);
            zs.avail_in = static_cast<uInt>(std::min(kChunk, input.size() - at));
            at += zs.avail_in;
        }
        status = inflate(&zs, Z_NO_FLUSH);
    }
    inflateEnd(&zs);
    return out;
}

// Both directions count the uncompressed 32 MiB, so the rates of compression and decompression
// share one unit and each pair compares directly.
void Record(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInputSize));
}

void BM_ZlibCompress(benchmark::State& state)
{
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(ZlibCompress(Input()));
    }
    Record(state);
}

void BM_DeflateStreamCompress(benchmark::State& state)
{
    for (auto _ : state)
    {
        // The stream takes ownership of the sink; the raw pointer lets the benchmark read the
        // sink's buffer afterwards.
        auto sink = std::make_unique<CReadWriteMemoryStream>();
        CReadWriteMemoryStream* out = sink.get();
        CDeflateStream stream(std::move(sink), Compress);
        stream.Write(Input().data(), Input().size());
        // Close is called before GetBuffer, so the buffer is read only after the stream has
        // finished.
        stream.Close();
        benchmark::DoNotOptimize(out->GetBuffer());
    }
    Record(state);
}

void BM_ZlibDecompress(benchmark::State& state)
{
    // Compressed once, outside the timed loop, with the same zlib settings the stream must undo.
    const auto compressed = ZlibCompress(Input());
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(ZlibDecompress(compressed));
    }
    Record(state);
}

void BM_DeflateStreamDecompress(benchmark::State& state)
{
    const auto compressed = ZlibCompress(Input());
    std::vector<std::uint8_t> out(kInputSize);
    for (auto _ : state)
    {
        CDeflateStream stream(
            std::make_unique<CReadOnlyRefMemoryStream>(compressed.data(), compressed.size()), Decompress);
        // A short read means the stream stopped before the whole 32 MiB came out.
        if (stream.GreedyRead(out.data(), out.size()) != kInputSize)
        {
            state.SkipWithError("short output");
        }
        benchmark::DoNotOptimize(out.data());
    }
    Record(state);
}

BENCHMARK(BM_ZlibCompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeflateStreamCompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibDecompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeflateStreamDecompress)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    QVBench::CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each line shows the stream's byte rate over zlib's, printed only when both benchmarks of the
    // pair ran, for example under a filter.
    reporter.PrintRatio("BM_DeflateStreamCompress", "BM_DeflateStreamCompress", "BM_ZlibCompress", 0.9);
    reporter.PrintRatio("BM_DeflateStreamDecompress", "BM_DeflateStreamDecompress", "BM_ZlibDecompress", 0.9);
    return 0;
}
