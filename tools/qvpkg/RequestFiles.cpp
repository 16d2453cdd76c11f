#include "RequestFiles.h"
#include "QVWin32/PathText.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace qvpkg
{

namespace
{
bool IsJsonExtension(std::string_view extension)
{
    constexpr std::string_view kJson = ".json";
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
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        const std::string name = QVWin32::PathUtf8(entry.path().filename());
        if (entry.is_regular_file() && !name.starts_with(".") &&
            IsJsonExtension(QVWin32::PathUtf8(entry.path().extension())))
        {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end(),
              [](const auto& left, const auto& right)
              { return QVWin32::PathUtf8(left.filename()) < QVWin32::PathUtf8(right.filename()); });
    return files;
}

std::filesystem::path PackageOf(const std::filesystem::path& request, const std::filesystem::path& outDir)
{
    return outDir / request.stem().concat(".zip");
}

std::vector<std::filesystem::path> SelectShard(const std::vector<std::filesystem::path>& files, CShard shard)
{
    std::vector<std::filesystem::path> selected;
    for (std::size_t i = shard.index; i < files.size(); i += shard.count)
    {
        selected.push_back(files[i]);
    }
    return selected;
}

} // namespace qvpkg
