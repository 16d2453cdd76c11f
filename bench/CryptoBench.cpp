// Throughput of the crypto layer against the same OpenSSL EVP calls made directly, in one run:
// DES-CBC decryption through CCryptoStream (32 MiB in 64 KiB reads) and SHA-256 through
// CHashAlgorithm (256 MiB in 64 KiB blocks). Compare the bytes_per_second of each pair.

#include "QVCore/IO/CMemoryStream.h"
#include "QVCore/Security/Cryptography/CCryptoStream.h"
#include "QVCore/Security/Cryptography/CDes.h"
#include "QVCore/Security/Cryptography/CSha256.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace QVCore::Security::Cryptography;

namespace
{

using Bytes = std::vector<std::uint8_t>;

// 32 MiB and 256 MiB are whole multiples of the 64 KiB step: 512 reads for DES and 4096 blocks for
// SHA-256, with no partial step at the end.
constexpr std::size_t kDesSize = 32u << 20;
constexpr std::size_t kHashSize = 256u << 20;
constexpr std::size_t kChunk = 64u << 10;

const Bytes kKey = {0x3b, 0x38, 0x98, 0x37, 0x15, 0x20, 0xf7, 0x5e};
const Bytes kIV = {0x92, 0x2f, 0xb5, 0x10, 0xc3, 0x9f, 0x58, 0x5f};

// Deterministic filler, so each run and both benchmarks of a pair work on identical bytes. Byte i
// is the low 8 bits of i * 131 + (i >> 12); for example, i = 1 gives 131, and i = 4096 gives 4096
// * 131 + 1, whose low byte is 1.
Bytes Pattern(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
    {
        bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
    }
    return bytes;
}

// Encrypted once, on first use, through the function-local static, so the timed loops of both DES
// benchmarks only decrypt.
const Bytes& Ciphertext()
{
    static const Bytes cipher = []
    {
        const Bytes plain = Pattern(kDesSize);
        Bytes out;
        CDes().CreateEncryptor(kKey, kIV)->TransformFinalBlock(out, plain.data(), plain.size());
        return out;
    }();
    return cipher;
}

// Each iteration builds a new decrypting stream over the same ciphertext and reads it in 64 KiB
// pieces until Read returns 0.
void DesDecrypt_CryptoStream(benchmark::State& state)
{
    const Bytes& cipher = Ciphertext();
    Bytes buffer(kChunk);
    for (auto _ : state)
    {
        CCryptoStream stream(
            std::make_unique<QVCore::IO::CReadOnlyRefMemoryStream>(cipher.data(), cipher.size()),
            CDes().CreateDecryptor(kKey, kIV), CryptoStreamModeRead);
        std::size_t total = 0;
        for (std::size_t n; (n = stream.Read(buffer.data(), buffer.size())) != 0;)
        {
            total += n;
        }
        // Whatever TransformFinalBlock added during encryption must be gone again: the decrypted
        // length has to be exactly the 32 MiB that were encrypted.
        if (total != kDesSize)
        {
            state.SkipWithError("wrong plaintext length");
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDesSize));
}

// The same decryption with EVP directly: a legacy provider in a context of its own, 64 KiB
// steps into one output buffer.
void DesDecrypt_RawEvp(benchmark::State& state)
{
    const Bytes& cipher = Ciphertext();
    OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(context, "legacy");
    OSSL_PROVIDER* base = OSSL_PROVIDER_load(context, "default");
    EVP_CIPHER* des = EVP_CIPHER_fetch(context, "DES-CBC", nullptr);
    if (des == nullptr)
    {
        throw std::runtime_error("no DES-CBC");
    }
    // EVP_DecryptUpdate may write up to one cipher block (8 bytes for DES) beyond the input
    // length, so the buffer carries that slack. Every step overwrites it, because only the byte
    // counts are kept.
    Bytes buffer(kChunk + 8);
    for (auto _ : state)
    {
        EVP_CIPHER_CTX* evp = EVP_CIPHER_CTX_new();
        EVP_DecryptInit_ex2(evp, des, kKey.data(), kIV.data(), nullptr);
        std::size_t total = 0;
        int n = 0;
        // The ciphertext is longer than kDesSize by what encryption appended, so the last step is
        // shorter and min clips it.
        for (std::size_t offset = 0; offset < cipher.size(); offset += kChunk)
        {
            const std::size_t step = std::min(kChunk, cipher.size() - offset);
            EVP_DecryptUpdate(evp, buffer.data(), &n, cipher.data() + offset, static_cast<int>(step));
            total += static_cast<std::size_t>(n);
        }
        // With EVP's default padding, Final checks the last block and returns only the plaintext
        // it still holds.
        EVP_DecryptFinal_ex(evp, buffer.data(), &n);
        total += static_cast<std::size_t>(n);
        EVP_CIPHER_CTX_free(evp);
        if (total != kDesSize)
        {
            state.SkipWithError("wrong plaintext length");
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDesSize));
    // Released after the loop, in reverse order of fetching and loading.
    EVP_CIPHER_free(des);
    OSSL_PROVIDER_unload(base);
    OSSL_PROVIDER_unload(legacy);
    OSSL_LIB_CTX_free(context);
}

const Bytes& HashInput()
{
    static const Bytes input = Pattern(kHashSize);
    return input;
}

void Sha256_HashAlgorithm(benchmark::State& state)
{
    const Bytes& input = HashInput();
    Bytes output;
    for (auto _ : state)
    {
        CSha256 hash;
        // The loop stops one chunk short: for 4096 chunks it feeds offsets 0 through 4094 * 64
        // KiB, leaving the last chunk at input.size() - kChunk for TransformFinalBlock. This holds
        // only because kHashSize is a multiple of kChunk.
        for (std::size_t offset = 0; offset + kChunk < input.size(); offset += kChunk)
        {
            hash.TransformBlock(output, input.data() + offset, kChunk);
        }
        hash.TransformFinalBlock(output, input.data() + input.size() - kChunk, kChunk);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kHashSize));
}

void Sha256_RawEvp(benchmark::State& state)
{
    const Bytes& input = HashInput();
    // A null context fetches from OpenSSL's default library context; SHA-256 needs no legacy
    // provider.
    EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    Bytes digest(32);
    for (auto _ : state)
    {
        EVP_MD_CTX* evp = EVP_MD_CTX_new();
        EVP_DigestInit_ex2(evp, sha256, nullptr);
        // Every update is a full kChunk, which relies on kHashSize dividing evenly.
        for (std::size_t offset = 0; offset < input.size(); offset += kChunk)
        {
            EVP_DigestUpdate(evp, input.data() + offset, kChunk);
        }
        unsigned int length = 0;
        EVP_DigestFinal_ex(evp, digest.data(), &length);
        EVP_MD_CTX_free(evp);
        benchmark::DoNotOptimize(digest.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kHashSize));
    EVP_MD_free(sha256);
}

} // namespace

// Each raw EVP baseline is registered just before the wrapper it is compared with.
BENCHMARK(DesDecrypt_RawEvp)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(DesDecrypt_CryptoStream)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Sha256_RawEvp)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Sha256_HashAlgorithm)->Unit(benchmark::kMillisecond)->MinTime(2.0);
