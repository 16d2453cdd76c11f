// Throughput of the obfuscated-part decoder and of a verifying package open, each next to the raw
// libraries (or tool) doing the same work in the same run. Compare bytes_per_second of each pair.

#include "Crypto/ObfuscatedParts.h"
#include "Opc/COpc.h"

#include "QVCore/CString.h"
#include "QVCore/IO/CMemoryStream.h"
#include "QVCore/IO/CStream.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace
{

using Bytes = std::vector<std::uint8_t>;

// MakeXml stops at the first element that reaches this size, so the text is slightly longer.
// Throughput is nevertheless computed from kXmlSize.
constexpr std::size_t kXmlSize = 32u << 20;
// kPackageBytes / kPartSize gives 16 parts of 16 MiB each.
constexpr std::size_t kPackageBytes = 256u << 20;
constexpr std::size_t kPartSize = 16u << 20;
// Used as the DES key and, in the raw pipeline, also as its IV.
const Bytes kKey = {0x13, 0x57, 0x9B, 0xDF, 0x02, 0x46, 0x8A, 0xCE};

Bytes MakeXml()
{
    std::string text = "<?xml version=\"1.0\"?><patchDeployments>";
    // Fixed seed, so every run builds the same text.
    std::mt19937 random(1);
    while (text.size() < kXmlSize)
    {
        text += "<patchDeployment id=\"" + std::to_string(random() % 1000000) + "\" kind=\"0\" region=\"" +
                std::to_string(random() % 64) + "\" file=\"patch" + std::to_string(random()) + ".msu\"/>";
    }
    text += "</patchDeployments>";
    return Bytes(text.begin(), text.end());
}

const Bytes& EncodedXml()
{
    // Encoded once and reused by both decoding benchmarks, so they read identical input.
    static const Bytes encoded = crypto::EncodeBytes(MakeXml(), Bytes(16, 0xFF), kKey);
    return encoded;
}

void BM_DecodeAndExpand(benchmark::State& state)
{
    const Bytes& encoded = EncodedXml();
    // 64 KiB scratch buffer; decoded bytes are read into it and dropped, with only their count
    // kept in total.
    std::vector<std::uint8_t> sink(1 << 16);
    std::size_t total = 0;
    for (auto _ : state)
    {
        auto decoded = crypto::DecodeAndExpand(
            std::make_unique<QVCore::IO::CReadOnlyRefMemoryStream>(encoded.data(), encoded.size()));
        // Reads until Read returns 0, that is, until the decoded stream is exhausted.
        for (std::size_t n; (n = decoded->Read(sink.data(), sink.size())) != 0;)
        {
            total += n;
        }
    }
    // Using total keeps the reads from being optimised away.
    benchmark::DoNotOptimize(total);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kXmlSize));
}
BENCHMARK(BM_DecodeAndExpand)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same pipeline written directly against OpenSSL and zlib: DES-CBC decrypt in 64 KiB steps,
// each step inflated at once.
void BM_RawDesInflate(benchmark::State& state)
{
    const Bytes& encoded = EncodedXml();
    // Decryption begins after the first 56 bytes of the encoded buffer; those bytes never reach
    // the cipher.
    const std::size_t headerSize = 56;
    OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
    // In OpenSSL 3, DES lives in the legacy provider. The default provider is loaded as well in
    // this private library context.
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(context, "legacy");
    OSSL_PROVIDER* base = OSSL_PROVIDER_load(context, "default");
    EVP_CIPHER* des = EVP_CIPHER_fetch(context, "DES-CBC", nullptr);
    if (des == nullptr)
    {
        state.SkipWithError("DES-CBC is not available");
        return;
    }
    // An EVP_DecryptUpdate call can output up to the input length plus one cipher block less one
    // byte. With 8-byte DES blocks, 64 KiB of input fits in 64 KiB + 8.
    std::vector<std::uint8_t> plain((1 << 16) + 8), out(1 << 16);
    std::size_t total = 0;
    for (auto _ : state)
    {
        EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
        EVP_DecryptInit_ex2(cipher, des, kKey.data(), kKey.data(), nullptr);
        z_stream z{};
        // Negative window bits make zlib inflate raw deflate data, with no zlib header or trailer.
        inflateInit2(&z, -15);
        auto inflateChunk = [&](const std::uint8_t* data, int length)
        {
            z.next_in = const_cast<std::uint8_t*>(data);
            z.avail_in = static_cast<uInt>(length);
            // Each pass refills the 64 KiB output buffer and adds what it produced to total, until
            // the chunk is consumed or the deflate stream ends.
            while (z.avail_in != 0)
            {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                int status = inflate(&z, Z_NO_FLUSH);
                total += out.size() - z.avail_out;
                if (status == Z_STREAM_END)
                {
                    break;
                }
            }
        };
        // Steps of 64 KiB; the last step takes whatever remains. For example, 100 KiB after the
        // header gives 64 KiB, then 36 KiB.
        for (std::size_t at = headerSize; at < encoded.size(); at += 1 << 16)
        {
            int length = 0;
            int chunk = static_cast<int>(std::min<std::size_t>(1 << 16, encoded.size() - at));
            EVP_DecryptUpdate(cipher, plain.data(), &length, encoded.data() + at, chunk);
            inflateChunk(plain.data(), length);
        }
        int length = 0;
        // With padding on, the update calls hold back the last block; Final returns it with the
        // padding removed.
        EVP_DecryptFinal_ex(cipher, plain.data(), &length);
        inflateChunk(plain.data(), length);
        inflateEnd(&z);
        EVP_CIPHER_CTX_free(cipher);
    }
    benchmark::DoNotOptimize(total);
    // Counted against kXmlSize like BM_DecodeAndExpand, so the two bytes_per_second figures pair
    // up.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kXmlSize));
    EVP_CIPHER_free(des);
    OSSL_PROVIDER_unload(base);
    OSSL_PROVIDER_unload(legacy);
    OSSL_LIB_CTX_free(context);
}
BENCHMARK(BM_RawDesInflate)->UseRealTime()->Unit(benchmark::kMillisecond);

// Writes 16 random parts into a package once per process. It also writes the same bytes back to
// back into parts.bin, which the sha256sum benchmark hashes.
struct CPackageFixture
{
    std::filesystem::path dir;
    std::filesystem::path package;
    std::filesystem::path parts;

    CPackageFixture()
    {
        dir = std::filesystem::temp_directory_path() / ("qvopcbench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        package = dir / "package.zip";
        parts = dir / "parts.bin";
        // Seeded random bytes, identical on every run and not compressible.
        std::mt19937_64 random(3);
        Opc::COpc opc(QVCore::CString::ToWideChar(package.string()), nullptr, false, true);
        std::FILE* raw = std::fopen(parts.c_str(), "wb");
        for (std::size_t i = 0; i < kPackageBytes / kPartSize; ++i)
        {
            Bytes part(kPartSize);
            for (std::size_t j = 0; j < part.size(); j += 8)
            {
                std::uint64_t value = random();
                std::memcpy(part.data() + j, &value, 8);
            }
            opc.AddPart(u"parts/part" + QVCore::CString::Format(u"%d", static_cast<int>(i)) + u".bin", part,
                        false);
            std::fwrite(part.data(), 1, part.size(), raw);
        }
        std::fclose(raw);
        opc.WriteSignaturePart();
        opc.Close();
    }
    // Runs at static destruction and removes the package, parts.bin and their folder.
    ~CPackageFixture() { std::filesystem::remove_all(dir); }
};

CPackageFixture& Package()
{
    // Built on the first call, which happens before any benchmark loop starts, so creating the
    // package is never timed.
    static CPackageFixture fixture;
    return fixture;
}

// Opening reads every listed part once and checks its SHA-256 digest.
void BM_OpenVerifyingDigests(benchmark::State& state)
{
    std::u16string path = QVCore::CString::ToWideChar(Package().package.string());
    for (auto _ : state)
    {
        // The package is opened anew on every iteration; the path goes to DoNotOptimize so the
        // open is not discarded.
        Opc::COpc opc(path, nullptr, true, false);
        benchmark::DoNotOptimize(opc.GetPath());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}
BENCHMARK(BM_OpenVerifyingDigests)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Sha256sum(benchmark::State& state)
{
    // The path is single-quoted for the shell, and the digest output is thrown away.
    std::string command = "sha256sum '" + Package().parts.string() + "' >/dev/null";
    for (auto _ : state)
    {
        // The manually timed span includes starting the shell and sha256sum, not just the hashing.
        auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError("sha256sum failed");
            return;
        }
        // Reported through SetIterationTime, because the benchmark is registered with
        // UseManualTime.
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}
BENCHMARK(BM_Sha256sum)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
