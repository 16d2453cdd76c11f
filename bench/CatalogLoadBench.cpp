// Loading a catalog whose patch-deployment table is about 30 MB of XML (obfuscated), every patch
// requested, against the raw pipeline over the same part written directly against OpenSSL
// (DES-CBC), zlib (raw inflate) and a bare xmlTextReader loop, single thread, in the same run. At
// the end the ratio of the two rates is printed, and the resident-set growth during one Load.

#include "BenchRatio.h"

#include "BenchCatalog.h"

#include "QVDeployment/Catalog/CDeploymentCatalog.h"

#include "Opc/COpc.h"

#include "QVCore/CString.h"

#include "QVCatalogAuthoring/CCatalogWriter.h"
#include "QVCatalogAuthoring/SyntheticCatalog.h"
#include "support/TestPaths.h"

#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <zlib.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{

struct SFixture : QVBench::SBenchCatalog
{
    std::vector<std::uint8_t> encodedPart; // "deployment/patchDeployments.obf" as stored
    std::size_t xmlSize = 0;
};

const SFixture& Fixture()
{
    static const std::unique_ptr<SFixture> fixture = []
    {
        auto f = std::make_unique<SFixture>();
        const QVCatalogAuthoring::SCatalogDescription description =
            QVCatalogAuthoring::SyntheticCatalog(QVBench::kCatalogPatchCount);
        f->xmlSize = QVCatalogAuthoring::CCatalogWriter::PatchDeploymentsXml(description).size();
        QVBench::WriteBenchCatalog(*f, description);
        Opc::COpc package(f->path, nullptr, true, false);
        f->encodedPart = package.GetPartBytes(u"deployment/patchDeployments.obf", false);
        return f;
    }();
    return *fixture;
}

// A catalog of one patch, every patch requested.
const QVBench::SBenchCatalog& OnePatch()
{
    static const std::unique_ptr<QVBench::SBenchCatalog> catalog = []
    {
        auto c = std::make_unique<QVBench::SBenchCatalog>();
        QVBench::WriteBenchCatalog(*c, QVCatalogAuthoring::SyntheticCatalog(1));
        return c;
    }();
    return *catalog;
}

// DES through OpenSSL's legacy provider, in a library context of the benchmark's own.
class CLegacyDes
{
public:
    CLegacyDes()
        : context_(OSSL_LIB_CTX_new()), legacy_(OSSL_PROVIDER_load(context_, "legacy")),
          default_(OSSL_PROVIDER_load(context_, "default")),
          cipher_(EVP_CIPHER_fetch(context_, "DES-CBC", nullptr))
    {
        if (cipher_ == nullptr)
        {
            throw std::runtime_error("DES-CBC is not available");
        }
    }
    ~CLegacyDes()
    {
        EVP_CIPHER_free(cipher_);
        OSSL_PROVIDER_unload(default_);
        OSSL_PROVIDER_unload(legacy_);
        OSSL_LIB_CTX_free(context_);
    }
    const EVP_CIPHER* Cipher() const { return cipher_; }

private:
    OSSL_LIB_CTX* context_;
    OSSL_PROVIDER* legacy_;
    OSSL_PROVIDER* default_;
    EVP_CIPHER* cipher_;
};

// Decrypts and inflates the payload of an encoded part piece by piece, as the XML parser pulls it.
class CRawDecoder
{
public:
    CRawDecoder(const CLegacyDes& des, const std::vector<std::uint8_t>& part) : part_(part)
    {
        const unsigned char* key = nullptr;
        const unsigned char* iv = nullptr;
        position_ = 8; // magic
        for (;;)
        {
            std::uint16_t id = 0;
            std::uint16_t length = 0;
            std::memcpy(&id, part.data() + position_, 2);
            std::memcpy(&length, part.data() + position_ + 2, 2);
            position_ += 4;
            if (id == 0)
            {
                break;
            }
            if (id == 102)
            {
                key = part.data() + position_;
            }
            else if (id == 103)
            {
                iv = part.data() + position_;
            }
            position_ += length;
        }
        cipher_ = EVP_CIPHER_CTX_new();
        EVP_DecryptInit_ex2(cipher_, des.Cipher(), key, iv, nullptr);
        std::memset(&zlib_, 0, sizeof zlib_);
        inflateInit2(&zlib_, -15);
    }
    ~CRawDecoder()
    {
        inflateEnd(&zlib_);
        EVP_CIPHER_CTX_free(cipher_);
    }

    int Read(char* buffer, int size)
    {
        zlib_.next_out = reinterpret_cast<Bytef*>(buffer);
        zlib_.avail_out = static_cast<uInt>(size);
        while (zlib_.avail_out == static_cast<uInt>(size) && !inflated_)
        {
            if (zlib_.avail_in == 0)
            {
                Decrypt();
                if (plainSize_ == 0)
                {
                    break;
                }
            }
            const int status = inflate(&zlib_, Z_NO_FLUSH);
            if (status == Z_STREAM_END)
            {
                inflated_ = true;
            }
            else if (status != Z_OK && status != Z_BUF_ERROR)
            {
                return -1;
            }
        }
        return size - static_cast<int>(zlib_.avail_out);
    }

private:
    void Decrypt()
    {
        constexpr std::size_t kPiece = 64 * 1024;
        const std::size_t left = part_.size() - position_;
        int written = 0;
        if (left > 0)
        {
            const int take = static_cast<int>(std::min(left, kPiece));
            EVP_DecryptUpdate(cipher_, plain_, &written, part_.data() + position_, take);
            position_ += static_cast<std::size_t>(take);
        }
        else if (!finished_)
        {
            EVP_DecryptFinal_ex(cipher_, plain_, &written);
            finished_ = true;
        }
        plainSize_ = static_cast<std::size_t>(written);
        zlib_.next_in = plain_;
        zlib_.avail_in = static_cast<uInt>(written);
    }

    const std::vector<std::uint8_t>& part_;
    std::size_t position_ = 0;
    EVP_CIPHER_CTX* cipher_ = nullptr;
    z_stream zlib_;
    unsigned char plain_[64 * 1024 + 16];
    std::size_t plainSize_ = 0;
    bool finished_ = false;
    bool inflated_ = false;
};

void RawPipeline(benchmark::State& state)
{
    const SFixture& fixture = Fixture();
    CLegacyDes des;
    for (auto _ : state)
    {
        CRawDecoder decoder(des, fixture.encodedPart);
        xmlTextReaderPtr reader =
            xmlReaderForIO([](void* context, char* buffer, int size)
                           { return static_cast<CRawDecoder*>(context)->Read(buffer, size); },
                           nullptr, &decoder, nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_BIG_LINES);
        std::size_t total = 0;
        while (xmlTextReaderRead(reader) == 1)
        {
            total += static_cast<std::size_t>(xmlTextReaderNodeType(reader));
            total += *xmlTextReaderConstLocalName(reader);
            if (xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT)
            {
                while (xmlTextReaderMoveToNextAttribute(reader) == 1)
                {
                    total += *xmlTextReaderConstLocalName(reader);
                    total += *xmlTextReaderConstValue(reader);
                }
            }
        }
        xmlFreeTextReader(reader);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture.xmlSize));
}

QVDeployment::CDeploymentCatalog LoadEverything(const QVBench::SBenchCatalog& fixture)
{
    std::vector<PatchSpecifier> unresolved;
    return QVDeployment::CDeploymentCatalog::Load(
        fixture.path, {}, {QVDeployment::CMachineManifest(u"machine", fixture.request, {}, {})}, unresolved);
}

void CatalogLoad(benchmark::State& state)
{
    const SFixture& fixture = Fixture();
    std::size_t patches = 0;
    std::chrono::steady_clock::duration freeing{};
    for (auto _ : state)
    {
        // Every Load reads the file, as the first one in a process does.
        state.PauseTiming();
        QVBench::MarkChanged(fixture);
        state.ResumeTiming();
        std::optional<QVDeployment::CDeploymentCatalog> catalog(LoadEverything(fixture));
        patches = catalog->GetPatches().size();
        benchmark::DoNotOptimize(patches);
        // What is timed is Load; freeing the catalog it returned is the caller's, later, and is
        // shown apart. The process keeps the catalog it built last until it builds another: a
        // one-patch load lets it go here, or the next Load would time this freeing too.
        state.PauseTiming();
        const auto start = std::chrono::steady_clock::now();
        catalog.reset();
        LoadEverything(OnePatch());
        freeing += std::chrono::steady_clock::now() - start;
        state.ResumeTiming();
    }
    state.counters["free_ms"] =
        std::chrono::duration<double, std::milli>(freeing).count() / static_cast<double>(state.iterations());
    if (patches != QVBench::kCatalogPatchCount)
    {
        state.SkipWithError("not every patch was loaded");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture.xmlSize));
}

// What CatalogLoadPeakRss measured, for the summary.
double g_rssGrowthMegabytes = -1;

// The resident set in kB, from /proc/self/statm (pages).
long ResidentKilobytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The peak resident set during one Load over what was resident before it, sampled every
// millisecond on a second thread.
void CatalogLoadPeakRss(benchmark::State& state)
{
    const SFixture& fixture = Fixture();
    long growth = -1;
    for (auto _ : state)
    {
        QVBench::MarkChanged(fixture); // a first Load, whatever ran before
        // Memory that earlier work freed but the allocator kept would hide what Load needs.
        malloc_trim(0);
        const long before = ResidentKilobytes();
        std::atomic<bool> done{false};
        std::atomic<long> peak{before};
        std::thread sampler(
            [&]
            {
                while (!done)
                {
                    peak = std::max(peak.load(), ResidentKilobytes());
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        {
            QVDeployment::CDeploymentCatalog catalog = LoadEverything(fixture);
            peak = std::max(peak.load(), ResidentKilobytes());
            benchmark::DoNotOptimize(catalog.GetPatches().data());
        }
        done = true;
        sampler.join();
        growth = peak - before;
    }
    state.counters["rss_growth_MB"] = static_cast<double>(growth) / 1024.0;
    g_rssGrowthMegabytes = static_cast<double>(growth) / 1024.0;
}

BENCHMARK(CatalogLoadPeakRss)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(RawPipeline)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();
BENCHMARK(CatalogLoad)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    QVBench::CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("patch-deployment XML: %.1f MB, %zu patches\n", static_cast<double>(Fixture().xmlSize) / 1e6,
                QVBench::kCatalogPatchCount);
    // Both process the same XML, so the ratio of their rates is the raw pipeline's time over Load's.
    // Rates are taken over elapsed time: Load decodes on a second thread, which CPU time would hide.
    reporter.PrintRatio("CatalogLoad throughput / RawPipeline throughput", "CatalogLoad", "RawPipeline", 1.0);
    std::printf("peak resident-set growth during Load: %.1f MB (target <= 64)\n", g_rssGrowthMegabytes);
    benchmark::Shutdown();
    return 0;
}
