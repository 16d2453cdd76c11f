#include "QVDeployment/PackageBuilder/CFileDigestCache.h"

#include "Opc/Digests.h"
#include "Opc/OpcNames.h"
#include "QVCore/CString.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <string>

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

} // namespace
