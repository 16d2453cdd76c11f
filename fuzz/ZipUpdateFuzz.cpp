// A zip archive opened for update from arbitrary bytes and committed. When the commit fails, the
// file must be as it was and nothing left beside it; when it succeeds, the new archive must open
// and give every entry exactly as the old one did, plus the entry added here.

#include "FuzzSupport.h"

#include "QVCore/IO/Compression/CZipArchive.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>

using QVCore::IO::Compression::CZipArchive;
using QVCore::IO::Compression::ZipArchiveMode;

namespace
{
constexpr char16_t kAddedName[] = u"fuzz/added.bin";

// Every entry's content, or nothing for an entry that cannot be read whole.
using CContents = std::map<std::u16string, std::optional<std::vector<std::uint8_t>>>;

std::optional<CContents> ReadArchive(const std::u16string& path)
{
    std::optional<CContents> contents;
    QVFuzz::Try(
        [&]
        {
            CZipArchive archive(path.c_str(), ZipArchiveMode::Read);
            CContents read;
            for (const std::u16string& name : archive.GetEntryNames())
            {
                std::optional<std::vector<std::uint8_t>>& content = read[name];
                QVFuzz::Try(
                    [&]
                    {
                        auto entry = archive.GetEntry(name.c_str());
                        if (entry.has_value())
                        {
                            content = QVFuzz::ReadToEnd(*entry->stream);
                        }
                    });
            }
            archive.Commit();
            contents = std::move(read);
        });
    return contents;
}

std::size_t FolderSize(const std::filesystem::path& folder)
{
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QVFuzz::CScratchFolder scratch;
    const std::filesystem::path file = scratch.Write("update.zip", data, size);
    const std::u16string path = file.u16string();
    const std::optional<CContents> before = ReadArchive(path);

    const std::vector<std::uint8_t> added(data, data + std::min<std::size_t>(size, 64));
    const bool compress = size % 2 == 0;
    const bool committed = QVFuzz::Try(
        [&]
        {
            CZipArchive archive(path.c_str(), ZipArchiveMode::Update);
            archive.AddEntry(kAddedName, added.data(), added.size(), compress);
            archive.Commit();
        });
    QVFuzz::Require(FolderSize(scratch.Path()) == 1, "nothing is left beside the archive");
    if (!committed)
    {
        QVFuzz::Require(QVFuzz::FileBytes(file) == std::vector<std::uint8_t>(data, data + size),
                        "a failed commit leaves the file as it was");
        return 0;
    }
    QVFuzz::Require(before.has_value(), "an archive that cannot be read cannot be updated");
    std::optional<CContents> after = ReadArchive(path);
    QVFuzz::Require(after.has_value(), "a committed archive opens");
    auto found = after->find(kAddedName);
    QVFuzz::Require(found != after->end() && found->second == added, "the added entry reads back");
    after->erase(found);
    QVFuzz::Require(*after == *before, "the committed archive gives the same entries");
    return 0;
}
