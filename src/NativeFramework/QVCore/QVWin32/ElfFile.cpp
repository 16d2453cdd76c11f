#include "QVWin32/ElfFile.h"

#include "Include/LittleEndianReader.h"

#include <elf.h>

#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

namespace QVWin32
{

namespace
{
constexpr std::string_view kVersionSection = ".note.qv.version";
constexpr std::string_view kNoteOwner{"QV\0", 3};
constexpr std::uint32_t kVersionNoteType = 1;
constexpr std::size_t kVersionDescriptorSize = 8;
// Section tables and name tables beyond these sizes are not plausible for a library.
constexpr std::uint64_t kMaxSectionCount = 65535;
constexpr std::uint64_t kMaxStringTable = 16 * 1024 * 1024;
constexpr std::uint64_t kMaxNoteSection = 64 * 1024;

using QVPackager::CLittleEndianReader;

// The fields read from the 64-bit structures, found at their offsets in <elf.h>'s layout and read
// little-endian whatever the host; nullopt when a structure does not lie wholly inside the bytes.
struct SFileHeader
{
    std::uint64_t sectionTable = 0;
    std::uint16_t sectionEntrySize = 0;
    std::uint16_t sectionCount = 0;
    std::uint16_t namesIndex = 0;

    static std::optional<SFileHeader> Read(const CLittleEndianReader& bytes)
    {
        if (!bytes.Has(0, sizeof(Elf64_Ehdr)))
        {
            return std::nullopt;
        }
        return SFileHeader{
            *bytes.U64(offsetof(Elf64_Ehdr, e_shoff)), *bytes.U16(offsetof(Elf64_Ehdr, e_shentsize)),
            *bytes.U16(offsetof(Elf64_Ehdr, e_shnum)), *bytes.U16(offsetof(Elf64_Ehdr, e_shstrndx))};
    }
};

struct SSection
{
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;

    // The index-th entry of a section table.
    static std::optional<SSection> Read(const CLittleEndianReader& table, std::uint64_t index)
    {
        if (index >= table.Size() / sizeof(Elf64_Shdr))
        {
            return std::nullopt;
        }
        const auto entry =
            table.Sub(static_cast<std::size_t>(index) * sizeof(Elf64_Shdr), sizeof(Elf64_Shdr));
        return SSection{
            *entry->U32(offsetof(Elf64_Shdr, sh_name)), *entry->U32(offsetof(Elf64_Shdr, sh_type)),
            *entry->U64(offsetof(Elf64_Shdr, sh_offset)), *entry->U64(offsetof(Elf64_Shdr, sh_size))};
    }
};

struct SNoteHeader
{
    std::uint32_t nameSize = 0;
    std::uint32_t descriptorSize = 0;
    std::uint32_t type = 0;

    static std::optional<SNoteHeader> Read(const CLittleEndianReader& notes, std::size_t offset)
    {
        const auto header = notes.Sub(offset, sizeof(Elf64_Nhdr));
        if (!header)
        {
            return std::nullopt;
        }
        return SNoteHeader{*header->U32(offsetof(Elf64_Nhdr, n_namesz)),
                           *header->U32(offsetof(Elf64_Nhdr, n_descsz)),
                           *header->U32(offsetof(Elf64_Nhdr, n_type))};
    }
};

std::optional<std::vector<std::uint8_t>> ReadRange(ElfRangeReader read, void* context, std::uint64_t offset,
                                                   std::uint64_t size, std::uint64_t limit)
{
    if (size > limit)
    {
        return std::nullopt;
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
    if (!read(context, offset, buffer))
    {
        return std::nullopt;
    }
    return buffer;
}

std::uint64_t AlignUp4(std::uint64_t value)
{
    return (value + 3) & ~std::uint64_t{3};
}

std::optional<std::array<std::uint32_t, 2>> VersionNoteIn(const CLittleEndianReader& notes)
{
    // Each offset lies inside the notes: the next note is looked at only when its start does.
    std::uint64_t offset = 0;
    while (const auto header = SNoteHeader::Read(notes, static_cast<std::size_t>(offset)))
    {
        const std::uint64_t nameOffset = offset + sizeof(Elf64_Nhdr);
        const std::uint64_t descOffset = nameOffset + AlignUp4(header->nameSize);
        const std::uint64_t next = descOffset + AlignUp4(header->descriptorSize);
        if (next > notes.Size())
        {
            return std::nullopt;
        }
        if (header->type == kVersionNoteType && header->descriptorSize == kVersionDescriptorSize &&
            header->nameSize == kNoteOwner.size() &&
            notes.Equals(static_cast<std::size_t>(nameOffset), kNoteOwner))
        {
            const auto descriptor = static_cast<std::size_t>(descOffset);
            return std::array<std::uint32_t, 2>{*notes.U32(descriptor), *notes.U32(descriptor + 4)};
        }
        offset = next;
    }
    return std::nullopt;
}
} // namespace

SElfIdentity SElfIdentity::Read(std::span<const std::uint8_t> bytes) noexcept
{
    SElfIdentity identity;
    if (bytes.size() < kSize || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
    {
        return identity;
    }
    identity.isElf = true;
    identity.elfClass = bytes[EI_CLASS];
    identity.byteOrder = bytes[EI_DATA];
    // e_machine follows the 16 identification bytes and the 2-byte type, in the file's byte order.
    const std::uint16_t machine = CLittleEndianReader(bytes).U16(offsetof(Elf64_Ehdr, e_machine)).value();
    identity.machine =
        identity.byteOrder == ELFDATA2MSB ? static_cast<std::uint16_t>(machine << 8 | machine >> 8) : machine;
    return identity;
}

bool SElfIdentity::IsLoadableHere() const noexcept
{
    return isElf && elfClass == ELFCLASS64 && byteOrder == ELFDATA2LSB && machine == EM_X86_64;
}

std::optional<std::array<std::uint32_t, 2>> FindVersionNote(ElfRangeReader read, void* context)
{
    std::array<std::uint8_t, sizeof(Elf64_Ehdr)> headerBytes{};
    if (!read(context, 0, headerBytes))
    {
        return std::nullopt;
    }
    const SElfIdentity identity = SElfIdentity::Read(headerBytes);
    if (!identity.isElf || identity.elfClass != ELFCLASS64 || identity.byteOrder != ELFDATA2LSB)
    {
        return std::nullopt;
    }
    const auto header = SFileHeader::Read(CLittleEndianReader(headerBytes));
    if (!header || header->sectionEntrySize != sizeof(Elf64_Shdr) || header->sectionCount == 0 ||
        header->namesIndex >= header->sectionCount)
    {
        return std::nullopt;
    }
    const auto table = ReadRange(read, context, header->sectionTable,
                                 std::uint64_t{header->sectionCount} * sizeof(Elf64_Shdr),
                                 kMaxSectionCount * sizeof(Elf64_Shdr));
    if (!table)
    {
        return std::nullopt;
    }
    const CLittleEndianReader sections(*table);
    const auto namesHeader = SSection::Read(sections, header->namesIndex);
    const auto names = namesHeader
                           ? ReadRange(read, context, namesHeader->offset, namesHeader->size, kMaxStringTable)
                           : std::nullopt;
    if (!names)
    {
        return std::nullopt;
    }
    for (std::uint64_t i = 0; i < header->sectionCount; ++i)
    {
        const auto section = SSection::Read(sections, i);
        if (!section || section->type != SHT_NOTE || section->name >= names->size())
        {
            continue;
        }
        const char* name = reinterpret_cast<const char*>(names->data() + section->name);
        const std::size_t room = names->size() - section->name;
        if (std::string_view(name, strnlen(name, room)) != kVersionSection)
        {
            continue;
        }
        const auto notes = ReadRange(read, context, section->offset, section->size, kMaxNoteSection);
        return notes ? VersionNoteIn(CLittleEndianReader(*notes)) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace QVWin32
