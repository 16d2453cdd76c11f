#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace QVCore::IO::Compression
{

// The compressed forms of recently compressed small inputs, shared by the whole process. A batch
// writes the same options, catalog tables and relationships into package after package, and
// deflate at the format's level is the largest cost of a small package. A hit gives exactly the bytes
// compressing the input again would (the same library, the same settings; the input is compared
// byte for byte, not by its hash alone). The oldest results go first once kBudget bytes are held.
class CDeflateMemo
{
public:
    static constexpr std::size_t kMaxInput = std::size_t{64} << 10;
    static constexpr std::size_t kBudget = std::size_t{4} << 20;

    static CDeflateMemo& Shared();

    // The remembered output for input compressed with or without the gzip wrapper, if any.
    std::optional<std::vector<std::uint8_t>> Find(bool gzipFormat, std::span<const std::uint8_t> input);
    // Remembers output for input (inputs longer than kMaxInput are not kept).
    void Remember(bool gzipFormat, std::span<const std::uint8_t> input, std::span<const std::uint8_t> output);

private:
    struct SEntry
    {
        std::size_t hash;
        bool gzipFormat;
        std::vector<std::uint8_t> input;
        std::vector<std::uint8_t> output;
    };
    using Entries = std::list<SEntry>;

    static std::size_t Hash(bool gzipFormat, std::span<const std::uint8_t> input);
    Entries::iterator Lookup(std::size_t hash, bool gzipFormat, std::span<const std::uint8_t> input);

    std::mutex mutex_;
    // Oldest first.
    Entries entries_;
    std::unordered_multimap<std::size_t, Entries::iterator> byHash_;
    std::size_t held_ = 0;
};

} // namespace QVCore::IO::Compression
