#include "QVDeployment/PackageBuilder/CFileDigestCache.h"

#include "QVDeployment/PackageBuilder/CBackgroundHash.h"

#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CFileStream.h"
#include "QVCore/IO/Compression/Crc32.h"
#include "QVCore/Security/Cryptography/CHashAlgorithm.h"

#include <array>

namespace QVDeployment
{

namespace
{

constexpr std::size_t kReadBlock = 1 << 20;

FileDigest ReadDigest(const std::u16string& path)
{
    using namespace QVCore::IO;
    using namespace QVWin32;
    CFileStream file(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL);
    const FileIdentity before = file.GetIdentity();
    // Two blocks in turn: one is read and its CRC-32 taken here while the other is hashed on the
    // SHA-256 thread. Declared before the hash, so that they outlive its thread.
    std::array<std::vector<std::uint8_t>, 2> blocks{std::vector<std::uint8_t>(kReadBlock),
                                                    std::vector<std::uint8_t>(kReadBlock)};
    CBackgroundHash sha256(QVCore::Security::Cryptography::Sha256AlgorithmName);
    std::uint32_t crc = 0;
    std::size_t next = 0;
    for (std::size_t read; (read = file.Read(blocks[next].data(), kReadBlock)) != 0; next ^= 1)
    {
        sha256.Hash(blocks[next].data(), read);
        crc = Compression::Crc32(crc, blocks[next].data(), read);
    }
    if (file.GetIdentity() != before)
    {
        throw QVCore::CInvalidOperationException(
            QVCore::CString::Format(u"The file '%s' changed while it was read", path),
            QV_SITE(u"QVDeployment::CFileDigestCache::Get"));
    }
    return FileDigest{Compression::ZipFileSource{path, before, crc}, sha256.Finish()};
}

} // namespace

FileDigest CFileDigestCache::Get(const std::u16string& path)
{
    const QVCore::IO::FileIdentity identity = QVCore::IO::GetFileIdentity(path.c_str());
    {
        std::lock_guard lock(mutex_);
        auto found = digests_.find(path);
        if (found != digests_.end() && found->second.source.identity == identity)
        {
            return found->second;
        }
    }
    FileDigest digest = ReadDigest(path);
    std::lock_guard lock(mutex_);
    digests_.insert_or_assign(path, digest);
    return digest;
}

} // namespace QVDeployment
