#include "QVDeployment/PackageBuilder/CFileDigestCache.h"

#include "Opc/Digests.h"
#include "Opc/OpcNames.h"
#include "QVCore/CString.h"
#include "support/SkipOnWindows.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "QVCore/CExceptions.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace
{

using QVDeployment::CFileDigestCache;

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
    {
        bytes[i] = static_cast<std::uint8_t>((i * 131 + seed) ^ (i >> 9));
    }
    return bytes;
}

// Bytes that never repeat a block: a block hashed after it was overwritten by the next one shows.
std::vector<std::uint8_t> Noise(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes)
    {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Bytes this process has read through system calls so far.
std::uint64_t BytesReadByProcess()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
    {
        if (key == "rchar:")
        {
            return value;
        }
    }
    return 0;
}

void ExpectDigestOf(const QVDeployment::FileDigest& digest, const std::vector<std::uint8_t>& bytes)
{
    EXPECT_EQ(digest.source.crc32, ::crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
    EXPECT_EQ(digest.sha256, Opc::ComputeDigest(Opc::Names::Sha256DigestMethod, bytes));
    EXPECT_EQ(digest.source.identity.size, bytes.size());
}

TEST(CFileDigestCacheTests, UnchangedFileIsNotReadAgainAndChangedOneIs)
{
    QV_SKIP_ON_WINDOWS("the bytes the process read are counted from /proc/self/io");
    QVTest::CTempDir dir;
    const auto path = dir.Path() / "vendor.msu";
    const std::u16string wide = QVCore::CString::ToWideChar(path.string());
    const auto first = Pattern((4 << 20) + 3, 1);
    WriteFile(path, first);

    CFileDigestCache cache;
    ExpectDigestOf(cache.Get(wide), first);

    const std::uint64_t before = BytesReadByProcess();
    ExpectDigestOf(cache.Get(wide), first);
    EXPECT_LT(BytesReadByProcess() - before, 64u * 1024u);

    // Same size, new bytes: the times move, so the file is read again.
    const auto second = Pattern(first.size(), 2);
    WriteFile(path, second);
    ExpectDigestOf(cache.Get(wide), second);

    ExpectDigestOf(cache.Get(wide), second);
    std::filesystem::remove(path);
    EXPECT_ANY_THROW(cache.Get(wide));
}

// The file is read in blocks of one MiB, each taken into the CRC-32 and the SHA-256: sizes around the
// block boundaries, and none at all.
TEST(CFileDigestCacheTests, DigestsOfFilesAroundTheReadBlockSize)
{
    QVTest::CTempDir dir;
    CFileDigestCache cache;
    constexpr std::size_t kBlock = 1 << 20;
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock, 3 * kBlock + 7})
    {
        SCOPED_TRACE(size);
        const auto path = dir.Path() / ("vendor" + std::to_string(size) + ".bin");
        const auto bytes = Noise(size, static_cast<std::uint32_t>(size));
        WriteFile(path, bytes);
        ExpectDigestOf(cache.Get(QVCore::CString::ToWideChar(path.string())), bytes);
    }
}

// A prefetch reads each new regular file once on its own thread; Get then hands out that reading
// (waiting for it if need be) instead of reading again. What it leaves out (a missing file, one
// already known) Get deals with as before.
TEST(CFileDigestCacheTests, PrefetchedFilesAreReadOnceAndGetWaitsForThem)
{
    QV_SKIP_ON_WINDOWS("the bytes the process read are counted from /proc/self/io");
    QVTest::CTempDir dir;
    std::vector<std::vector<std::uint8_t>> contents = {Noise((6 << 20) + 5, 1), Noise(3, 2),
                                                       Noise(1 << 20, 3)};
    std::vector<std::u16string> paths;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < contents.size(); ++i)
    {
        const auto path = dir.Path() / ("vendor" + std::to_string(i) + ".bin");
        WriteFile(path, contents[i]);
        paths.push_back(QVCore::CString::ToWideChar(path.string()));
        total += contents[i].size();
    }
    const std::u16string missing = QVCore::CString::ToWideChar((dir.Path() / "missing.bin").string());

    CFileDigestCache cache;
    const std::uint64_t before = BytesReadByProcess();
    std::vector<std::u16string> asked = paths;
    asked.push_back(missing);
    asked.push_back(paths[1]);
    cache.Prefetch(asked);
    for (std::size_t i = 0; i < paths.size(); ++i)
    {
        SCOPED_TRACE(i);
        ExpectDigestOf(cache.Get(paths[i]), contents[i]);
    }
    EXPECT_LT(BytesReadByProcess() - before, total + 64u * 1024u);
    EXPECT_ANY_THROW(cache.Get(missing));

    // Known files are not read ahead again; a prefetch of nothing new starts nothing.
    const std::uint64_t again = BytesReadByProcess();
    cache.Prefetch(paths);
    ExpectDigestOf(cache.Get(paths[0]), contents[0]);
    EXPECT_LT(BytesReadByProcess() - again, 64u * 1024u);
}

// A file rewritten after a prefetch read it: Get gives the digest of what the file holds when Get is
// called, not the prefetch's reading of its earlier state.
TEST(CFileDigestCacheTests, FileRewrittenAfterPrefetchGetsTheDigestOfItsNewBytes)
{
    QVTest::CTempDir dir;
    const auto path = dir.Path() / "vendor.bin";
    const auto last = dir.Path() / "last.bin";
    const std::u16string wide = QVCore::CString::ToWideChar(path.string());
    const auto first = Noise(4 << 20, 1);
    const auto second = Noise((4 << 20) + 1, 2);
    WriteFile(path, first);
    WriteFile(last, Noise(10, 3));

    CFileDigestCache cache;
    cache.Prefetch({wide, QVCore::CString::ToWideChar(last.string())});
    // The prefetch reads in order: once the last file is handed out, the first was read too.
    ExpectDigestOf(cache.Get(QVCore::CString::ToWideChar(last.string())), Noise(10, 3));
    WriteFile(path, second);
    ExpectDigestOf(cache.Get(wide), second);
}

// A file that grows while it is read: each digest is either refused or that of exactly the bytes its
// identity counts, never a mix of two states of the file.
TEST(CFileDigestCacheTests, FileGrowingWhileReadGetsADigestMatchingItsIdentityOrNone)
{
    QV_SKIP_ON_WINDOWS("Windows refuses to open a file for reading while another handle writes it (sharing "
                       "violation), so the reader never sees the file grow");
    QVTest::CTempDir dir;
    const auto path = dir.Path() / "growing.bin";
    const std::u16string wide = QVCore::CString::ToWideChar(path.string());
    const auto content = Noise(24 << 20, 9);
    constexpr std::size_t kStart = 4 << 20;
    constexpr std::size_t kStep = 256 << 10;
    WriteFile(path, std::vector<std::uint8_t>(content.begin(), content.begin() + std::ptrdiff_t{kStart}));

    std::atomic<bool> done = false;
    std::thread writer(
        [&]
        {
            std::ofstream out(path, std::ios::binary | std::ios::app);
            for (std::size_t at = kStart; at < content.size() && !done; at += kStep)
            {
                out.write(reinterpret_cast<const char*>(content.data() + at), kStep);
                out.flush();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            done = true;
        });
    std::size_t digests = 0;
    while (!done || digests == 0)
    {
        try
        {
            const QVDeployment::FileDigest digest = CFileDigestCache().Get(wide);
            const std::size_t size = digest.source.identity.size;
            if (size > content.size())
            {
                ADD_FAILURE() << "identity of " << size << " bytes";
                break;
            }
            ExpectDigestOf(digest, std::vector<std::uint8_t>(
                                       content.begin(), content.begin() + static_cast<std::ptrdiff_t>(size)));
            ++digests;
        }
        catch (const QVCore::CInvalidOperationException&)
        {
            // Refused: the file changed while it was read.
        }
    }
    writer.join();
    EXPECT_GT(digests, 0u);
}

} // namespace
