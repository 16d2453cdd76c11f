/*
 * Computes each file's CRC-32 and SHA-256 in one pass and caches them by path for as long as the
 * file's identity stays the same. Get first looks in the cache under the mutex, then waits for a
 * prefetch that is reading the file, and otherwise reads the file itself. Prefetch registers a
 * promise in pending_ for each new regular file and runs ReadAll on an async thread, which fills
 * digests_ and fulfils those promises. The thread's future lives in prefetch_, and destroying that
 * std::async future joins the thread.
 */
#include "QVDeployment/PackageBuilder/CFileDigestCache.h"

#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CFileStream.h"
#include "QVCore/IO/Compression/Crc32.h"
#include "QVCore/Security/Cryptography/CHashAlgorithm.h"
#include "QVWin32/FileInformation.h"

#include <system_error>
#include <utility>

namespace QVDeployment
{

namespace
{

// Files are read in blocks of 1 MiB (1048576 bytes): a 2.5 MiB file takes three reads of data,
// then one read of zero bytes that ends the loop.
constexpr std::size_t kReadBlock = 1 << 20;

FileDigest ReadDigest(const std::u16string& path)
{
    using namespace QVCore::IO;
    using namespace QVWin32;
    CFileStream file(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL);
    // The identity is taken again after reading, and the digest records this earlier one, so Get
    // only matches content that was actually hashed.
    const FileIdentity before = file.GetIdentity();
    QVCore::Security::Cryptography::CHashAlgorithm sha256(
        QVCore::Security::Cryptography::Sha256AlgorithmName);
    std::vector<std::uint8_t> block(kReadBlock);
    std::vector<std::uint8_t> ignored;
    std::uint32_t crc = 0;
    for (std::size_t read; (read = file.Read(block.data(), block.size())) != 0;)
    {
        // The running CRC starts at 0 and each call carries it over the next block, so the result
        // equals one CRC over the whole file.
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

// Only regular files are read ahead: opening a pipe or a device may wait for a peer, and a second
// opening by Get would wait again.
bool IsRegularFile(const std::u16string& path)
{
    QVWin32::FileInformation information;
    return QVWin32::GetFileInformationByName(QVCore::CString::ToMultiByte(path), true, information) == 0 &&
           information.kind == QVWin32::FileKind::Regular;
}

} // namespace

CFileDigestCache::~CFileDigestCache()
{
    EndPrefetch();
}

void CFileDigestCache::EndPrefetch() noexcept
{
    std::future<void> running;
    {
        std::lock_guard lock(mutex_);
        // The future is moved out under the lock and destroyed at the end of the scope, which
        // waits for ReadAll. ReadAll takes mutex_, so waiting while holding the lock would
        // deadlock.
        running = std::move(prefetch_);
    }
    // Destroyed outside the lock, which the prefetch needs to end.
}

FileDigest CFileDigestCache::Get(const std::u16string& path)
{
    // The identity is taken before the lookup, so a cached or prefetched digest of an older file
    // content is not returned.
    const QVCore::IO::FileIdentity identity = QVCore::IO::GetFileIdentity(path.c_str());
    std::shared_future<FileDigest> pending;
    {
        std::lock_guard lock(mutex_);
        auto found = digests_.find(path);
        if (found != digests_.end() && found->second.source.identity == identity)
        {
            return found->second;
        }
        if (auto reading = pending_.find(path); reading != pending_.end())
        {
            pending = reading->second;
        }
    }
    if (pending.valid())
    {
        try
        {
            // This blocks until the prefetch thread sets the promise. An exception or a different
            // identity falls through to a fresh read.
            FileDigest digest = pending.get();
            if (digest.source.identity == identity)
            {
                return digest;
            }
        }
        catch (...)
        {
            // Read again below: this call reports what goes wrong.
        }
    }
    // The read happens outside the lock so other paths stay usable. insert_or_assign then replaces
    // a stale entry.
    FileDigest digest = ReadDigest(path);
    std::lock_guard lock(mutex_);
    digests_.insert_or_assign(path, digest);
    return digest;
}

void CFileDigestCache::ReadAll(std::vector<SPendingRead>& reads)
{
    for (auto& [path, promise] : reads)
    {
        try
        {
            FileDigest digest = ReadDigest(path);
            std::lock_guard lock(mutex_);
            digests_.insert_or_assign(path, digest);
            // Waiters keep their own shared_future copy, so erasing the entry here does not stop
            // them from receiving the value.
            pending_.erase(path);
            promise.set_value(std::move(digest));
        }
        catch (...)
        {
            std::lock_guard lock(mutex_);
            pending_.erase(path);
            promise.set_exception(std::current_exception());
        }
    }
}

void CFileDigestCache::Prefetch(const std::vector<std::u16string>& paths)
{
    std::vector<SPendingRead> reads;
    {
        std::lock_guard lock(mutex_);
        for (const std::u16string& path : paths)
        {
            // Any cached path is skipped even if it is stale; Get rereads it when asked.
            if (digests_.contains(path) || pending_.contains(path) || !IsRegularFile(path))
            {
                continue;
            }
            std::promise<FileDigest>& promise = reads.emplace_back(path, std::promise<FileDigest>()).second;
            pending_.emplace(path, promise.get_future().share());
        }
    }
    if (reads.empty())
    {
        return;
    }
    // The names are copied because reads is moved into the task; they are needed to undo pending_
    // if no thread starts.
    std::vector<std::u16string> names;
    for (const auto& read : reads)
    {
        names.push_back(read.first);
    }
    std::future<void> started;
    try
    {
        started =
            std::async(std::launch::async, [this, reads = std::move(reads)]() mutable { ReadAll(reads); });
    }
    catch (const std::system_error&)
    {
        // No thread to be had: Get reads each file when it is asked for.
        std::lock_guard lock(mutex_);
        for (const std::u16string& name : names)
        {
            pending_.erase(name);
        }
        return;
    }
    std::future<void> replaced;
    {
        std::lock_guard lock(mutex_);
        // The replaced future is destroyed at the end of the scope, outside the lock, which waits
        // for the earlier prefetch.
        replaced = std::exchange(prefetch_, std::move(started));
    }
    // An earlier prefetch is waited for here, outside the lock it needs to end.
}

} // namespace QVDeployment
