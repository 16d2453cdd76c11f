#include "QVCore/CString.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/ElfFile.h"
#include "QVWin32/FileVersion.h"
#include "support/FixtureModules.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>

namespace
{

std::u16string Wide(const std::filesystem::path& path)
{
    return QVCore::CString::ToWideChar(path.string());
}

// Read from the file, without loading it: a copy under another name with a changed note reads as
// its new version.
TEST(FileVersionTests, ReadsTheNoteOfAFileWithoutLoadingIt)
{
    QVCore::CVersion version;
    ASSERT_TRUE(QVWin32::GetFileVersion(Wide(QVTest::FixtureModule("libqvtest_module_versioned.so")).c_str(),
                                        version));
    EXPECT_EQ(QVCore::CVersion(2, 5, 300, 7), version);

    QVTest::CTempDir dir;
    const auto changed = QVTest::WithFileVersion(
        QVTest::ReadFileBytes(QVTest::FixtureModule("libqvtest_module_versioned.so")), 10, 0, 65535, 1);
    std::ofstream(dir.Path() / "core.dll", std::ios::binary)
        .write(reinterpret_cast<const char*>(changed.data()), static_cast<std::streamsize>(changed.size()));
    ASSERT_TRUE(QVWin32::GetFileVersion(Wide(dir.Path() / "core.dll").c_str(), version));
    EXPECT_EQ(QVCore::CVersion(10, 0, 65535, 1), version);

    // No note, or not ELF at all: no version and nothing raised.
    version = QVCore::CVersion(1, 1, 1, 1);
    EXPECT_FALSE(
        QVWin32::GetFileVersion(Wide(QVTest::FixtureModule("libqvtest_module_plain.so")).c_str(), version));
    std::ofstream(dir.Path() / "text.dll") << "not a library";
    EXPECT_FALSE(QVWin32::GetFileVersion(Wide(dir.Path() / "text.dll").c_str(), version));
    EXPECT_EQ(QVCore::CVersion(1, 1, 1, 1), version);

    EXPECT_THROW(QVWin32::GetFileVersion(Wide(dir.Path() / "missing.dll").c_str(), version),
                 QVWin32::CWin32Exception);
}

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
    const std::vector<std::uint8_t> image =
        QVTest::ReadFileBytes(QVTest::FixtureModule("libqvtest_module_versioned.so"));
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
