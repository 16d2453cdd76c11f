// CDeploymentPackageBuilder::BuildDeploymentPackage against the raw tools in the same run:
// - a first package (cold builder: every vendor byte read once for CRC-32 and SHA-256, then copied
//   into the package) of 50 patches, 200 MiB of stored vendor files and 10 MiB of deflated support
//   files, against a Python zipfile + hashlib script writing the same entries (target <= 1.2x);
// - later packages of one builder, whose unchanged vendor files are not read again, against
//   `cp --reflink=never` of the vendor files followed by `sync` of the copies (target <= 1.5x);
// - the peak resident-set growth of a package with one 1 GiB vendor file (target < 64 MiB);
// - a first package of one 200 MiB vendor file against the Python script writing the same entries
//   (wall time, target <= 0.6x) and against OpenSSL's SHA-256 over the same bytes (CPU time of the whole
//   process, target <= 1.5x); beside them, the raw calls alone doing what such a package must (one
//   pass for CRC-32 and SHA-256, then the bytes read, written into a new file and synced), whose CPU
//   time is the floor under that package here.

#include "BenchRatio.h"
#include "BenchSupport.h"
#include "QVPackager.h"

#include "Opc/COpc.h"
#include "QVCore/CString.h"
#include "QVCore/IO/Compression/Crc32.h"
#include "QVDeployment/Catalog/CCatalogContext.h"
#include "QVDeployment/PackageBuilder/CDeploymentPackageBuilder.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

// The deployer cores of the bench catalog are this program's own image; they need a version.
QV_VERSION_NOTE(1, 2, 3, 4);

using namespace QVDeployment;
namespace fs = std::filesystem;
using QVBench::ResetPeak;
using QVBench::StatusKb;
using QVBench::WorkDir;
using QVCore::CString;

namespace
{
constexpr std::size_t kPatches = 50;
constexpr std::size_t kVendorFileSize = 4u << 20; // 50 x 4 MiB = 200 MiB
constexpr std::size_t kSupportFiles = 10;
constexpr std::size_t kSupportFileSize = 1u << 20; // 10 MiB
constexpr std::size_t kLargeVendorFile = 1u << 30;
constexpr std::size_t kOneLargeFile = 200u << 20;

std::u16string Wide(const fs::path& path)
{
    return CString::ToWideChar(path.string());
}

void WriteFile(const fs::path& path, std::size_t size, std::uint32_t seed, bool text)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1u << 20);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t done = 0; done < size; done += block.size())
    {
        for (auto& c : block)
        {
            x = x * 1103515245u + 12345u;
            c = text ? "the quick brown fox <jumps/> over 0123456789\n"[(x >> 16) % 45]
                     : static_cast<char>(x >> 24);
        }
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - done)));
    }
}

GUID Key(std::uint32_t index)
{
    GUID key{};
    key.Data1 = 0xBE000000u + index;
    key.Data3 = 0x4000;
    key.Data4[0] = 0x80;
    return key;
}

std::vector<std::uint8_t> OwnImage()
{
    std::ifstream in("/proc/self/exe", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The folders, a catalog of kPatches patches (one "All Languages" file each, named vendorNN.bin)
// whose file carries the three deployer cores, and the request of one machine.
struct SBench
{
    fs::path vendor = WorkDir() / "vendor";
    fs::path support = WorkDir() / "support";
    fs::path out = WorkDir() / "out";
    fs::path catalogPath = WorkDir() / "catalog.zip";
    std::vector<PatchSpecifierInfo> specifiers;
    std::unique_ptr<CMachineManifest> manifest;

    SBench()
    {
        for (const auto& folder : {vendor, support, out})
        {
            fs::create_directories(folder);
        }
        std::vector<PatchSpecifier> patches;
        for (std::uint32_t i = 0; i < kPatches; ++i)
        {
            WriteFile(vendor / ("vendor" + std::to_string(i) + ".bin"), kVendorFileSize, i, false);
            patches.push_back({Key(i), 1033, 0});
            specifiers.push_back({patches.back(), std::nullopt, std::nullopt, 0});
        }
        for (std::uint32_t i = 0; i < kSupportFiles; ++i)
        {
            WriteFile(support / ("support" + std::to_string(i) + ".dll"), kSupportFileSize, 100 + i, true);
        }
        manifest = std::make_unique<CMachineManifest>(
            u"BENCH", patches, std::vector<CProductInstancePatches>{}, std::vector<PatchGroup>{});
        Opc::COpc catalog(Wide(catalogPath), nullptr, false, true);
        const auto image = OwnImage();
        for (const char16_t* name : {u"deployment/QVDeployerCore.dll", u"deployment/QVDeployerCore64.dll",
                                     u"deployment/QVDeployerCoreArm64.dll"})
        {
            catalog.AddPart(name, image, true);
        }
        catalog.WriteSignaturePart();
        catalog.Close();
    }

    // open: the catalog file as a packager's initialisation keeps it open; without it each first
    // package opens the file again for every deployer core.
    CDeploymentCatalog Catalog(std::shared_ptr<SOpenCatalog> open = nullptr) const
    {
        std::vector<CatalogPatch> patches;
        for (std::uint32_t i = 0; i < kPatches; ++i)
        {
            CatalogPatch patch;
            patch.key = Key(i);
            patch.baseFileName = CString::ToWideChar("vendor" + std::to_string(i) + ".bin");
            patch.action = 1;
            patch.successCodes = {0};
            patch.files = {{kVendorFileSize, std::nullopt, {CLanguage::AllLanguagesId}, nullptr}};
            patches.push_back(std::move(patch));
        }
        const CLanguage& all = CLanguage::AllLanguages();
        return CDeploymentCatalog::Create(
            std::move(patches), {CLanguage(all.GetName(), all.GetShortName(), all.GetLegacyName(), {}, 0)},
            {CActionSequence(u"Install", {{1, u"run", u"", u"/quiet"}}, 1)}, {}, {}, Wide(catalogPath),
            std::move(open));
    }

    std::unique_ptr<CDeploymentPackageBuilder> Builder(bool withSupport, const fs::path& vendorFolder,
                                                       std::shared_ptr<SOpenCatalog> open = nullptr) const
    {
        return std::make_unique<CDeploymentPackageBuilder>(Catalog(std::move(open)), 1, QVCore::CGuid(),
                                                           Wide(vendorFolder),
                                                           withSupport ? Wide(support) : u"", false);
    }

    void Build(CDeploymentPackageBuilder& builder, const fs::path& package) const
    {
        builder.BuildDeploymentPackage(*manifest, 1, specifiers, Wide(package), CCoreDeploymentOptions(),
                                       CNonCoreDeploymentOptions::Builder().Build());
    }
};

const SBench& Bench()
{
    static const SBench bench;
    return bench;
}

constexpr std::int64_t kPackageBytes = kPatches * kVendorFileSize + kSupportFiles * kSupportFileSize;
constexpr std::int64_t kVendorBytes = kPatches * kVendorFileSize;

int Run(const std::string& command)
{
    return std::system(command.c_str());
}

// Writes the small XML parts of a real package of these specifiers (built without vendor files) and a
// Python zipfile + hashlib script that writes the same entries: the vendor files stored, the support
// files and parts deflated, every entry hashed with SHA-256 as it is written, the package synced.
// Returns the command that runs the script into target.
std::string PythonPackageCommand(const SBench& bench, const std::vector<PatchSpecifierInfo>& specifiers,
                                 const fs::path& vendor, const fs::path& support, const fs::path& xml,
                                 const fs::path& target)
{
    fs::create_directories(xml);
    {
        auto builder = bench.Builder(false, fs::path());
        builder->BuildDeploymentPackage(*bench.manifest, 1, specifiers, Wide(xml / "reference.zip"),
                                        CCoreDeploymentOptions(),
                                        CNonCoreDeploymentOptions::Builder().Build());
    }
    const fs::path script = WorkDir() / "package.py";
    std::ofstream(script) << R"(
import hashlib, os, sys, zipfile
vendor, support, xml, target = sys.argv[1:5]
ref = zipfile.ZipFile(os.path.join(xml, 'reference.zip'))
for name in ref.namelist():
    path = os.path.join(xml, 'parts', name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(ref.read(name))
entries = [(os.path.join(vendor, n), 'vendorPatches/' + n, zipfile.ZIP_STORED) for n in sorted(os.listdir(vendor))]
entries += [(os.path.join(support, n), 'supportFiles/' + n, zipfile.ZIP_DEFLATED) for n in sorted(os.listdir(support))]
entries += [(os.path.join(xml, 'parts', n), n, zipfile.ZIP_DEFLATED) for n in ref.namelist()]
digests = {}
with open(target, 'wb') as out:
    with zipfile.ZipFile(out, 'w', compresslevel=6) as z:
        for path, name, method in entries:
            h = hashlib.sha256()
            info = zipfile.ZipInfo(name)
            info.compress_type = method
            with open(path, 'rb') as f, z.open(info, 'w', force_zip64=False) as w:
                while True:
                    block = f.read(1 << 20)
                    if not block:
                        break
                    h.update(block)
                    w.write(block)
            digests[name] = h.digest()
    out.flush()
    os.fsync(out.fileno())
)";
    return "python3 '" + script.string() + "' '" + vendor.string() + "' '" + support.string() + "' '" +
           xml.string() + "' '" + target.string() + "'";
}

void RunPython(benchmark::State& state, const std::string& command, const fs::path& target,
               std::int64_t bytes)
{
    for (auto _ : state)
    {
        if (Run(command) != 0)
        {
            state.SkipWithError("python failed");
        }
        state.PauseTiming();
        fs::remove(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_PythonZipfileAndHashlib(benchmark::State& state)
{
    const SBench& bench = Bench();
    const fs::path target = WorkDir() / "python.zip";
    RunPython(
        state,
        PythonPackageCommand(bench, bench.specifiers, bench.vendor, bench.support, WorkDir() / "xml", target),
        target, kPackageBytes);
}

// A new builder each time: nothing is known about the vendor files yet.
void BM_FirstPackage(benchmark::State& state)
{
    const SBench& bench = Bench();
    const fs::path package = bench.out / "first.zip";
    for (auto _ : state)
    {
        state.PauseTiming();
        auto builder = bench.Builder(true, bench.vendor);
        state.ResumeTiming();
        bench.Build(*builder, package);
        state.PauseTiming();
        fs::remove(package);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kPackageBytes);
}

void BM_CpReflinkNeverAndSync(benchmark::State& state)
{
    const SBench& bench = Bench();
    const fs::path copies = WorkDir() / "copies";
    fs::create_directories(copies);
    const std::string command = "cp --reflink=never '" + bench.vendor.string() + "'/*.bin '" +
                                copies.string() + "'/ && sync '" + copies.string() + "'/*.bin";
    for (auto _ : state)
    {
        if (Run(command) != 0)
        {
            state.SkipWithError("cp failed");
        }
        state.PauseTiming();
        fs::remove_all(copies);
        fs::create_directories(copies);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kVendorBytes);
}

// One builder for every package, after a first one: the vendor files are only copied.
void BM_LaterPackagesOfOneVendorSet(benchmark::State& state)
{
    const SBench& bench = Bench();
    auto builder = bench.Builder(false, bench.vendor);
    const fs::path package = bench.out / "later.zip";
    bench.Build(*builder, package);
    for (auto _ : state)
    {
        state.PauseTiming();
        fs::remove(package);
        state.ResumeTiming();
        bench.Build(*builder, package);
    }
    fs::remove(package);
    state.SetBytesProcessed(state.iterations() * kVendorBytes);
}

// One 1 GiB vendor file (patch 0's name) in a folder of its own.
void BM_LargeVendorFilePeakMemory(benchmark::State& state)
{
    const SBench& bench = Bench();
    const fs::path large = WorkDir() / "large";
    fs::create_directories(large);
    WriteFile(large / "vendor0.bin", kLargeVendorFile, 7, false);
    std::vector<PatchSpecifierInfo> one = {bench.specifiers.front()};
    long growthKb = 0;
    const fs::path package = bench.out / "large.zip";
    for (auto _ : state)
    {
        auto builder = bench.Builder(false, large);
        const long before = StatusKb("VmRSS:");
        ResetPeak();
        builder->BuildDeploymentPackage(*bench.manifest, 1, one, Wide(package), CCoreDeploymentOptions(),
                                        CNonCoreDeploymentOptions::Builder().Build());
        growthKb = std::max(growthKb, StatusKb("VmHWM:") - before);
        state.PauseTiming();
        fs::remove(package);
        state.ResumeTiming();
    }
    fs::remove_all(large);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kLargeVendorFile));
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(growthKb) / 1024.0;
}

// One 200 MiB vendor file (patch 0's name) in a folder of its own, no support files, and the catalog
// open as a packager keeps it: the cost of a first package is then the one pass over the vendor file,
// its copy and the small parts.
struct SOneLargeFile
{
    fs::path vendor = WorkDir() / "one";
    fs::path noSupport = WorkDir() / "no-support";
    std::vector<PatchSpecifierInfo> specifiers = {Bench().specifiers.front()};
    std::shared_ptr<SOpenCatalog> catalog =
        std::make_shared<SOpenCatalog>(CDeploymentPackageReader(Wide(Bench().catalogPath)));

    SOneLargeFile()
    {
        fs::create_directories(vendor);
        fs::create_directories(noSupport);
        WriteFile(vendor / "vendor0.bin", kOneLargeFile, 11, false);
    }
};

const SOneLargeFile& OneLargeFile()
{
    static const SOneLargeFile one;
    return one;
}

void BM_PythonOneLargeVendorFile(benchmark::State& state)
{
    const SOneLargeFile& one = OneLargeFile();
    const fs::path target = WorkDir() / "python-one.zip";
    RunPython(state,
              PythonPackageCommand(Bench(), one.specifiers, one.vendor, one.noSupport, WorkDir() / "xml-one",
                                   target),
              target, kOneLargeFile);
}

void BM_FirstPackageOneLargeVendorFile(benchmark::State& state)
{
    const SBench& bench = Bench();
    const SOneLargeFile& one = OneLargeFile();
    const fs::path package = bench.out / "one.zip";
    for (auto _ : state)
    {
        state.PauseTiming();
        auto builder = bench.Builder(false, one.vendor, one.catalog);
        state.ResumeTiming();
        builder->BuildDeploymentPackage(*bench.manifest, 1, one.specifiers, Wide(package),
                                        CCoreDeploymentOptions(),
                                        CNonCoreDeploymentOptions::Builder().Build());
        state.PauseTiming();
        fs::remove(package);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kOneLargeFile));
}

// OpenSSL's SHA-256 alone over the bytes of the same file, held in memory: the least any first package
// must spend on it.
void BM_OpenSslSha256OneLargeVendorFile(benchmark::State& state)
{
    std::ifstream in(OneLargeFile().vendor / "vendor0.bin", std::ios::binary);
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    for (auto _ : state)
    {
        if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        {
            state.SkipWithError("EVP_Digest failed");
        }
        benchmark::DoNotOptimize(digest.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

// The raw calls alone doing what a first package of this file must do when its digest has to be known
// before its bytes are placed (the signature part comes before them in the archive): one pass of
// read, CRC-32 (the ISA-L call the library uses) and OpenSSL's SHA-256, then the bytes read again,
// written into a new file and synced.
void BM_RawHashThenDurableCopyOneLargeVendorFile(benchmark::State& state)
{
    const fs::path source = OneLargeFile().vendor / "vendor0.bin";
    const fs::path target = WorkDir() / "raw-copy.bin";
    std::vector<std::uint8_t> block(1 << 20);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    EVP_MD_CTX* sha = EVP_MD_CTX_new();
    for (auto _ : state)
    {
        const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
        std::uint32_t crc = 0;
        bool ok = in >= 0 && EVP_DigestInit_ex(sha, EVP_sha256(), nullptr) == 1;
        for (ssize_t n; ok && (n = read(in, block.data(), block.size())) > 0;)
        {
            crc = QVCore::IO::Compression::Crc32(crc, block.data(), static_cast<std::size_t>(n));
            ok = EVP_DigestUpdate(sha, block.data(), static_cast<std::size_t>(n)) == 1;
        }
        unsigned int length = 0;
        ok = ok && EVP_DigestFinal_ex(sha, digest.data(), &length) == 1 && lseek(in, 0, SEEK_SET) == 0;
        const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ok = ok && out >= 0;
        for (ssize_t n; ok && (n = read(in, block.data(), block.size())) > 0;)
        {
            ok = write(out, block.data(), static_cast<std::size_t>(n)) == n;
        }
        ok = ok && fsync(out) == 0;
        close(out);
        close(in);
        if (!ok)
        {
            state.SkipWithError("the raw copy failed");
            break;
        }
        benchmark::DoNotOptimize(crc);
        state.PauseTiming();
        fs::remove(target);
        state.ResumeTiming();
    }
    EVP_MD_CTX_free(sha);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kOneLargeFile));
}

BENCHMARK(BM_PythonZipfileAndHashlib)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FirstPackage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CpReflinkNeverAndSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_LaterPackagesOfOneVendorSet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_LargeVendorFilePeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PythonOneLargeVendorFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FirstPackageOneLargeVendorFile)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_OpenSslSha256OneLargeVendorFile)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_RawHashThenDurableCopyOneLargeVendorFile)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    QVBench::CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fs::remove_all(WorkDir());
    reporter.PrintTimeRatio("first package / Python zipfile+hashlib", "BM_FirstPackage",
                            "BM_PythonZipfileAndHashlib", 1.2);
    reporter.PrintTimeRatio("later package / cp --reflink=never + sync", "BM_LaterPackagesOfOneVendorSet",
                            "BM_CpReflinkNeverAndSync", 1.5);
    reporter.PrintTimeRatio("first package of one 200 MiB vendor file / Python zipfile+hashlib",
                            "BM_FirstPackageOneLargeVendorFile", "BM_PythonOneLargeVendorFile", 0.6);
    reporter.PrintCpuTimeRatio("first package of one 200 MiB vendor file, CPU time / OpenSSL SHA-256",
                               "BM_FirstPackageOneLargeVendorFile", "BM_OpenSslSha256OneLargeVendorFile",
                               1.5);
    reporter.PrintCpuTimeRatio("raw hash pass and durable copy of that file, CPU time / OpenSSL SHA-256",
                               "BM_RawHashThenDurableCopyOneLargeVendorFile",
                               "BM_OpenSslSha256OneLargeVendorFile", 1.5);
    reporter.PrintCpuTimeRatio("first package of that file, CPU time / raw hash pass and durable copy",
                               "BM_FirstPackageOneLargeVendorFile",
                               "BM_RawHashThenDurableCopyOneLargeVendorFile", 1.0);
    return 0;
}
