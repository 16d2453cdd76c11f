#include "QVDeployment/Catalog/CatalogFileCache.h"

#include "QVCore/CException.h"
#include "QVCore/IO/FileIdentity.h"
#include "QVWin32/SystemInfo.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <optional>

namespace QVDeployment::CatalogFileCache
{

namespace
{
// What a reading of the file depends on besides its path.
struct SKey
{
    QVCore::IO::FileIdentity identity;
    // The trusted roots that accepted the signer.
    std::string trustedRoots;

    friend bool operator==(const SKey&, const SKey&) = default;
};

struct SEntry
{
    std::optional<SKey> key;
    std::weak_ptr<const CLoadedCatalogFile> file;
    // While a reading for key runs: its number and what its waiters wait for.
    std::uint64_t reading = 0;
    std::shared_future<void> readingDone;
};

struct SCache
{
    std::mutex mutex;
    std::map<std::u16string, SEntry> entries;
    std::shared_ptr<const CLoadedCatalogFile> lastServed;
    std::shared_ptr<const SBuiltCatalog> lastBuilt; // from lastServed
    std::uint64_t readings = 0;
    std::atomic<std::uint64_t> readCount{0};
};

SCache& Cache()
{
    static SCache cache;
    return cache;
}

// nullopt when the file cannot be looked at; the reading then says why.
std::optional<SKey> KeyOf(const std::u16string& path)
{
    try
    {
        return SKey{QVCore::IO::GetFileIdentity(path.c_str()),
                    QVWin32::GetEnvironmentText("QV_TRUSTED_ROOTS").value_or(std::string())};
    }
    catch (const QVCore::CException&)
    {
        return std::nullopt;
    }
}

// Holds the file strongly until another one is served. The one let go may be freed only after the
// lock (freeing a large catalog takes a while).
void KeepLastServed(SCache& cache, std::shared_ptr<const CLoadedCatalogFile> file)
{
    std::shared_ptr<const SBuiltCatalog> built;
    std::lock_guard guard(cache.mutex);
    if (cache.lastBuilt && cache.lastBuilt->file != file.get())
    {
        built.swap(cache.lastBuilt);
    }
    cache.lastServed.swap(file);
}

// Ends a reading: its waiters go on, and the entry no longer names it.
class CReadingDone
{
public:
    CReadingDone(SCache& cache, SEntry& entry, std::uint64_t reading)
        : cache_(cache), entry_(entry), reading_(reading)
    {
    }
    CReadingDone(const CReadingDone&) = delete;
    CReadingDone& operator=(const CReadingDone&) = delete;
    ~CReadingDone()
    {
        {
            std::lock_guard lock(cache_.mutex);
            if (entry_.reading == reading_)
            {
                entry_.reading = 0;
                entry_.readingDone = {};
            }
        }
        done_.set_value();
    }
    std::shared_future<void> Future() { return done_.get_future().share(); }

private:
    SCache& cache_;
    SEntry& entry_;
    std::uint64_t reading_;
    std::promise<void> done_;
};
} // namespace

std::shared_ptr<const CLoadedCatalogFile> Acquire(const std::u16string& path)
{
    SCache& cache = Cache();
    for (;;)
    {
        const std::optional<SKey> key = KeyOf(path);
        if (!key)
        {
            cache.readCount.fetch_add(1, std::memory_order_relaxed);
            return CLoadedCatalogFile::Load(path);
        }
        std::shared_ptr<const CLoadedCatalogFile> dropped; // freed after the lock
        std::unique_lock lock(cache.mutex);
        // std::map keeps its elements in place, so the entry outlives the unlocked reading below.
        SEntry& entry = cache.entries[path];
        if (entry.key == key)
        {
            if (std::shared_ptr<const CLoadedCatalogFile> file = entry.file.lock())
            {
                lock.unlock();
                if (file->IsStillAccepted())
                {
                    KeepLastServed(cache, file);
                    file->TraceReused();
                    return file;
                }
                // The signer is no longer trusted: read the file again, which refuses it as the
                // first reading would now.
                lock.lock();
                if (entry.file.lock() == file)
                {
                    entry.file.reset();
                }
                if (cache.lastServed == file)
                {
                    cache.lastServed.reset();
                }
                continue;
            }
            if (entry.reading != 0)
            {
                const std::shared_future<void> readingDone = entry.readingDone;
                lock.unlock();
                readingDone.wait();
                continue;
            }
        }

        // Another version of the file, read before, is no longer kept for this path.
        if (const auto previous = entry.file.lock(); previous && cache.lastServed == previous)
        {
            dropped = std::move(cache.lastServed);
        }
        entry.key = key;
        entry.file.reset();
        entry.reading = ++cache.readings;
        CReadingDone done(cache, entry, entry.reading);
        entry.readingDone = done.Future();
        const std::uint64_t reading = entry.reading;
        lock.unlock();

        cache.readCount.fetch_add(1, std::memory_order_relaxed);
        std::shared_ptr<const CLoadedCatalogFile> file = CLoadedCatalogFile::Load(path);
        // Kept only when the file did not change while it was read: what was read is then this
        // identity's content.
        if (KeyOf(path) == key)
        {
            bool kept = false;
            {
                std::lock_guard guard(cache.mutex);
                if (entry.reading == reading)
                {
                    entry.file = file;
                    kept = true;
                }
            }
            if (kept)
            {
                KeepLastServed(cache, file);
            }
        }
        return file;
    }
}

std::uint64_t ReadCount()
{
    return Cache().readCount.load(std::memory_order_relaxed);
}

std::shared_ptr<const SBuiltCatalog> FindBuilt(const CLoadedCatalogFile& file,
                                               const std::vector<PatchSpecifier>& requested)
{
    SCache& cache = Cache();
    std::shared_ptr<const SBuiltCatalog> built;
    {
        std::lock_guard guard(cache.mutex);
        built = cache.lastBuilt;
    }
    const auto same = [](const PatchSpecifier& left, const PatchSpecifier& right)
    {
        return std::memcmp(&left.Key, &right.Key, sizeof(GUID)) == 0 && left.Region == right.Region;
    };
    if (built && built->file == &file &&
        std::equal(built->requested.begin(), built->requested.end(), requested.begin(), requested.end(),
                   same))
    {
        return built;
    }
    return nullptr;
}

void KeepBuilt(std::shared_ptr<const SBuiltCatalog> built)
{
    SCache& cache = Cache();
    std::lock_guard guard(cache.mutex);
    if (cache.lastServed.get() == built->file)
    {
        cache.lastBuilt.swap(built);
    }
}

} // namespace QVDeployment::CatalogFileCache
