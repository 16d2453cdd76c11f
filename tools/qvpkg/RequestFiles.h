#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace qvpkg
{

// The I-th of N shards of a batch.
struct CShard
{
    unsigned index = 0;
    unsigned count = 1;
};

// "I/N" with 0 <= I < N; nullopt for anything else.
std::optional<CShard> ParseShard(std::string_view text);

// The request files of a folder: its "*.json" files, the extension in any case (not its hidden
// files, whose names start with ".", nor its subfolders), ordered by name byte by byte, so every
// process that lists the same folder sees the same order.
std::vector<std::filesystem::path> ListRequestFiles(const std::filesystem::path& folder);

// The package a request file of a folder gives in `outDir`: the request's stem with ".zip".
std::filesystem::path PackageOf(const std::filesystem::path& request, const std::filesystem::path& outDir);

// The files of one shard: every N-th file of the ordered list, starting at the I-th. The shards
// of one N together hold each file exactly once.
std::vector<std::filesystem::path> SelectShard(const std::vector<std::filesystem::path>& files, CShard shard);

} // namespace qvpkg
