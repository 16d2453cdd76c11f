#include "QVDeployment/PackageBuilder/CFileDigestCache.h"

#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CFileStream.h"
#include "QVCore/IO/Compression/Crc32.h"
#include "QVCore/Security/Cryptography/CHashAlgorithm.h"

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
    QVCore::Security::Cryptography::CHashAlgorithm sha256(
        QVCore::Security::Cryptography::Sha256AlgorithmName);
    std::vector<std::uint8_t> block(kReadBlock);
    std::vector<std::uint8_t> ignored;
    std::uint32_t crc = 0;
    for (std::size_t read; (read = file.Read(block.data(), block.size())) != 0;)
    {
        crc = Compression::Crc32(crc, block.data(), read);
        sha256.TransformBlock(ignored, block.data(), read);
    }
    if (file.GetIdentity() != before)
    {
        throw QVCore::CInvalidOperationException(
            QVCore::CString::Format(u"The file '%s' changed while it was read", path),
            QV_SITE(u"QVDeployment::CFileDigestCache::Get"));
    }
    return FileDigest{Compression::ZipFileSource{path, before, crc}, sha256.GetDigest()};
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
