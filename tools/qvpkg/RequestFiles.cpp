/*
 * Lists the JSON request files of one folder in a fixed byte order, parses an "I/N" shard text and
 * deals the listed files out round-robin, so every shard of one N takes its own files. PackageOf
 * maps each request to its output zip. SelectShard needs a nonzero count, which ParseShard
 * guarantees, and the listing must be the same order for every shard.
 */
#include "RequestFiles.h"
#include "QVWin32/PathText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

namespace qvpkg
{

namespace
{
bool IsJsonExtension(std::string_view extension)
{
    constexpr std::string_view kJson = ".json";
    // Only the extension's characters are lowered before being compared with the lowercase
    // constant, and the four-iterator std::equal also requires equal lengths: ".JSON" and ".Json"
    // match, while ".jsonx" and an empty extension do not.
    return std::equal(extension.begin(), extension.end(), kJson.begin(), kJson.end(),
                      [](char left, char right)
                      { return std::tolower(static_cast<unsigned char>(left)) == right; });
}
} // namespace

std::optional<CShard> ParseShard(std::string_view text)
{
    const auto slash = text.find('/');
    if (slash == std::string_view::npos)
    {
        return std::nullopt;
    }
    CShard shard;
    auto parse = [](std::string_view part, unsigned& value)
    {
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // Rejects an empty part; from_chars rejects a sign or leading space and flags an
        // out-of-range value, and the end check rejects trailing text. "2/3" gives index 2 and
        // count 3, while "3/3", "0/0" and "1/2x" all give nullopt.
        return !part.empty() && error == std::errc() && end == part.data() + part.size();
    };
    if (!parse(text.substr(0, slash), shard.index) || !parse(text.substr(slash + 1), shard.count) ||
        shard.count == 0 || shard.index >= shard.count)
    {
        return std::nullopt;
    }
    return shard;
}

std::vector<std::filesystem::path> ListRequestFiles(const std::filesystem::path& folder)
{
    // Sorted by the UTF-8 bytes of their names, so that every system lists (and shards) alike.
    std::vector<std::pair<std::string, std::filesystem::path>> named;
    // The iterator does not recurse, so files in subfolders are never listed.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        std::string name = QVWin32::PathUtf8(entry.path().filename());
        if (entry.is_regular_file() && !name.starts_with(".") &&
            IsJsonExtension(QVWin32::PathUtf8(entry.path().extension())))
        {
            named.emplace_back(std::move(name), entry.path());
        }
    }
    // Pairs sort by name first, and std::string compares bytes as unsigned char, so the order does
    // not depend on locale or platform; names within one folder are distinct, so the path never
    // decides the order.
    std::sort(named.begin(), named.end());
    std::vector<std::filesystem::path> files;
    files.reserve(named.size());
    for (auto& item : named)
    {
        files.push_back(std::move(item.second));
    }
    return files;
}

std::filesystem::path PackageOf(const std::filesystem::path& request, const std::filesystem::path& outDir)
{
    // stem() drops only the last extension: "a.b.json" in "out" gives "out/a.b.zip".
    return outDir / request.stem().concat(".zip");
}

std::vector<std::filesystem::path> SelectShard(const std::vector<std::filesystem::path>& files, CShard shard)
{
    std::vector<std::filesystem::path> selected;
    // With 5 files and shard 1/2 this takes indices 1 and 3, and 0/2 takes 0, 2 and 4. The default
    // 0/1 takes every file. A count of 0 would never advance the loop.
    for (std::size_t i = shard.index; i < files.size(); i += shard.count)
    {
        selected.push_back(files[i]);
    }
    return selected;
}

} // namespace qvpkg
