/*
 * Keeps the memo in two structures changed together under mutex_: a list in insertion order owns
 * the entries, and a multimap from hash to list node finds them. held_ counts the input and output
 * bytes of every entry for eviction.
 */
#include "QVCore/IO/Compression/CDeflateMemo.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace QVCore::IO::Compression
{

CDeflateMemo& CDeflateMemo::Shared()
{
    // A function-local static, so one memo per process, built thread-safely on first use.
    static CDeflateMemo memo;
    return memo;
}

std::size_t CDeflateMemo::Hash(bool gzipFormat, std::span<const std::uint8_t> input)
{
    const std::size_t hash = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
    // Complementing the hash sends the gzip and raw results of one input to different buckets as a
    // rule; Lookup still checks the flag.
    return gzipFormat ? ~hash : hash;
}

CDeflateMemo::Entries::iterator CDeflateMemo::Lookup(std::size_t hash, bool gzipFormat,
                                                     std::span<const std::uint8_t> input)
{
    const auto [first, last] = byHash_.equal_range(hash);
    for (auto found = first; found != last; ++found)
    {
        const SEntry& entry = *found->second;
        if (entry.gzipFormat == gzipFormat && std::ranges::equal(entry.input, input))
        {
            return found->second;
        }
    }
    return entries_.end();
}

std::optional<std::vector<std::uint8_t>> CDeflateMemo::Find(bool gzipFormat,
                                                            std::span<const std::uint8_t> input)
{
    const std::size_t hash = Hash(gzipFormat, input);
    std::lock_guard lock(mutex_);
    const auto found = Lookup(hash, gzipFormat, input);
    if (found == entries_.end())
    {
        return std::nullopt;
    }
    // A copy is returned, so the caller keeps it after the lock is released or the entry evicted.
    return found->output;
}

void CDeflateMemo::Remember(bool gzipFormat, std::span<const std::uint8_t> input,
                            std::span<const std::uint8_t> output)
{
    if (input.size() > kMaxInput)
    {
        return;
    }
    const std::size_t hash = Hash(gzipFormat, input);
    SEntry entry{hash, gzipFormat, {input.begin(), input.end()}, {output.begin(), output.end()}};
    std::lock_guard lock(mutex_);
    // When two streams compressed the same input, the first result stays and the second is
    // dropped.
    if (Lookup(hash, gzipFormat, input) != entries_.end())
    {
        return;
    }
    held_ += entry.input.size() + entry.output.size();
    byHash_.emplace(hash, entries_.insert(entries_.end(), std::move(entry)));
    // Eviction takes from the front; Find does not reorder, so the oldest insertion goes first,
    // not the least used.
    while (held_ > kBudget)
    {
        const auto oldest = entries_.begin();
        const auto [first, last] = byHash_.equal_range(oldest->hash);
        // Equal hashes may point to several nodes; only the item pointing at this node is erased.
        byHash_.erase(std::find_if(first, last, [&](const auto& item) { return item.second == oldest; }));
        held_ -= oldest->input.size() + oldest->output.size();
        entries_.erase(oldest);
    }
}

} // namespace QVCore::IO::Compression
