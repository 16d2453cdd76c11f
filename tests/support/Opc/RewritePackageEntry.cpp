/*
 * Rewrites a zip archive at the same path: every entry is read into memory, the reader is closed,
 * and the archive is then recreated with the entries added back in their original order.
 */
#include "support/Opc/RewritePackageEntry.h"

#include "QVCore/CString.h"
#include "QVCore/IO/CStream.h"
#include "QVCore/IO/Compression/CZipArchive.h"
#include "QVCore/OrdinalIgnoreCase.h"

#include <gtest/gtest.h>

namespace QVTest
{

void RewritePackageEntry(const std::u16string& path, std::u16string_view name,
                         const std::function<void(std::vector<std::uint8_t>&)>& mutate)
{
    using QVCore::IO::Compression::CZipArchive;
    using QVCore::IO::Compression::ZipArchiveMode;
    std::vector<std::pair<std::u16string, std::vector<std::uint8_t>>> entries;
    {
        // The reader's scope ends before the same path is opened again in Create mode.
        CZipArchive archive(path.c_str(), ZipArchiveMode::Read);
        for (const auto& entryName : archive.GetEntryNames())
        {
            auto entry = archive.GetEntry(entryName.c_str());
            // The buffer is sized from the entry's declared uncompressed size, and an empty entry
            // skips the read.
            std::vector<std::uint8_t> bytes(entry->uncompressedSize);
            if (!bytes.empty())
            {
                entry->stream->GreedyRead(bytes.data(), bytes.size());
            }
            entries.emplace_back(entryName, std::move(bytes));
        }
    }
    bool found = false;
    CZipArchive archive(path.c_str(), ZipArchiveMode::Create);
    for (auto& [entryName, bytes] : entries)
    {
        // Matching ignores case, so every entry whose name matches that way is mutated or dropped,
        // not just the first.
        if (QVCore::CompareOrdinalIgnoreCase(entryName, name) == 0)
        {
            found = true;
            if (!mutate)
            {
                continue;
            }
            mutate(bytes);
        }
        archive.AddEntry(entryName.c_str(), bytes.data(), bytes.size(), true);
    }
    // The archive is committed even when no entry matched, so the file is rewritten unchanged
    // before the failure is recorded.
    archive.Commit();
    EXPECT_TRUE(found) << "no entry " << QVCore::CString::ToMultiByte(name);
}

} // namespace QVTest
