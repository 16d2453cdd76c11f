// The reference deployer core's verdict on a 100 MiB signed portable executable against sha256sum
// of the same file, in one run: the check reads the image once and hashes it with SHA-256, so the
// two should cost about the same. Compare the real times (sha256sum runs in a child process).
//
// Needs openssl, x86_64-w64-mingw32-gcc and osslsigncode on the path: the file and its signing
// certificate are made afresh in a temporary folder.

#include "VendorRule.h"

#include "QVCore/CString.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

constexpr std::size_t kOverlaySize = 100u << 20;

void Run(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
    {
        throw std::runtime_error("failed: " + command);
    }
}

// A small MinGW program followed by 100 MiB of data (signed and hashed like the image itself),
// signed with SHA-256 by a fresh self-signed code-signing certificate that QV_TRUSTED_ROOTS trusts.
struct SSignedImage
{
    fs::path folder = fs::temp_directory_path() / ("qvbench-authenticode-" + std::to_string(::getpid()));
    fs::path file = folder / "big-signed.exe";

    SSignedImage()
    {
        fs::create_directories(folder);
        const std::string dir = folder.string();
        Run("cd '" + dir +
            "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 "
            "-subj '/CN=QV Bench Vendor' -addext extendedKeyUsage=codeSigning 2>/dev/null");
        Run("cd '" + dir +
            "' && printf 'int main(void) { return 0; }\\n' > main.c && "
            "x86_64-w64-mingw32-gcc -O2 -s -o small.exe main.c");
        {
            std::vector<char> overlay(kOverlaySize);
            for (std::size_t i = 0; i < overlay.size(); ++i)
            {
                overlay[i] = static_cast<char>(i * 131 + (i >> 12));
            }
            std::ofstream out(folder / "big.exe", std::ios::binary);
            std::ifstream in(folder / "small.exe", std::ios::binary);
            out << in.rdbuf();
            out.write(overlay.data(), static_cast<std::streamsize>(overlay.size()));
        }
        Run("cd '" + dir +
            "' && osslsigncode sign -certs cert.pem -key key.pem -h sha256 -in big.exe "
            "-out big-signed.exe >/dev/null");
        setenv("QV_TRUSTED_ROOTS", (folder / "cert.pem").c_str(), 1);
    }
    ~SSignedImage() { fs::remove_all(folder); }
};

const SSignedImage& Image()
{
    static const SSignedImage image;
    return image;
}

void CheckSignedPe_DeployerCore(benchmark::State& state)
{
    const std::u16string path = QVCore::CString::ToWideChar(Image().file.string());
    for (auto _ : state)
    {
        const QVDeployerCore::Verdict verdict = QVDeployerCore::JudgePatchFile(path, {});
        if (!verdict.acceptable)
        {
            state.SkipWithError(verdict.reason.c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(Image().file)));
}

void CheckSignedPe_Sha256sum(benchmark::State& state)
{
    const std::string command = "sha256sum '" + Image().file.string() + "' >/dev/null";
    for (auto _ : state)
    {
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError("sha256sum failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(Image().file)));
}

} // namespace

BENCHMARK(CheckSignedPe_DeployerCore)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(CheckSignedPe_Sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
