#include "QVWin32/ElfFile.h"
#include "support/FixtureModules.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace
{

bool ReadFromBytes(void* context, std::uint64_t offset, std::span<std::uint8_t> buffer)
{
    const auto& bytes = *static_cast<const std::vector<std::uint8_t>*>(context);
    if (offset > bytes.size() || buffer.size() > bytes.size() - offset)
    {
        return false;
    }
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
    return true;
}

std::optional<std::array<std::uint32_t, 2>> NoteOf(std::vector<std::uint8_t> bytes)
{
    return QVWin32::FindVersionNote(&ReadFromBytes, &bytes);
}

// A file cut short anywhere, or whose note section is too small for the note, has no version.
TEST(FileVersionTests, TruncatedFilesAndNotesHaveNoVersion)
{
    const std::vector<std::uint8_t> image = QVTest::ReadFileBytes(QVTest::VersionedFixtureModule());
    const std::array<std::uint32_t, 2> expected = {2u << 16 | 5u, 300u << 16 | 7u};
    ASSERT_EQ(expected, NoteOf(image));
    // The section table ends the file, so every shorter file misses some of it.
    for (std::size_t length = 0; length < image.size(); ++length)
    {
        ASSERT_EQ(std::nullopt, NoteOf({image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length)}))
            << length << " bytes";
    }

    Elf64_Ehdr header{};
    std::memcpy(&header, image.data(), sizeof header);
    std::optional<std::size_t> noteEntry;
    for (std::size_t i = 0; i < header.e_shnum; ++i)
    {
        Elf64_Shdr section{};
        const std::size_t at = header.e_shoff + i * sizeof section;
        std::memcpy(&section, image.data() + at, sizeof section);
        Elf64_Shdr names{};
        std::memcpy(&names, image.data() + header.e_shoff + header.e_shstrndx * sizeof names, sizeof names);
        if (std::strcmp(reinterpret_cast<const char*>(image.data() + names.sh_offset + section.sh_name),
                        ".note.qv.version") == 0)
        {
            noteEntry = at;
        }
    }
    ASSERT_TRUE(noteEntry);
    // The note is a 12-byte header, the owner "QV" padded to 4 and the 8-byte descriptor.
    for (std::uint64_t size = 0; size < 24; ++size)
    {
        std::vector<std::uint8_t> cut = image;
        std::memcpy(cut.data() + *noteEntry + offsetof(Elf64_Shdr, sh_size), &size, sizeof size);
        EXPECT_EQ(std::nullopt, NoteOf(cut)) << "note section of " << size << " bytes";
    }
}

} // namespace
