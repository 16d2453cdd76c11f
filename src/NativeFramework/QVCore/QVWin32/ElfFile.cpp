#include "QVWin32/ElfFile.h"

#include <elf.h>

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

// A record of type T at offset inside bytes, or nullopt when it does not fit.
template <class T>
std::optional<T> RecordAt(std::span<const std::uint8_t> bytes, std::uint64_t offset)
{
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T))
    {
        return std::nullopt;
    }
    T record;
    std::memcpy(&record, bytes.data() + offset, sizeof(T));
    return record;
}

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

std::optional<std::array<std::uint32_t, 2>> VersionNoteIn(std::span<const std::uint8_t> notes)
{
    std::uint64_t offset = 0;
    while (auto header = RecordAt<Elf64_Nhdr>(notes, offset))
    {
        const std::uint64_t nameOffset = offset + sizeof(Elf64_Nhdr);
        const std::uint64_t descOffset = nameOffset + AlignUp4(header->n_namesz);
        const std::uint64_t next = descOffset + AlignUp4(header->n_descsz);
        if (next > notes.size())
        {
            return std::nullopt;
        }
        const std::string_view owner(reinterpret_cast<const char*>(notes.data() + nameOffset),
                                     header->n_namesz);
        if (owner == kNoteOwner && header->n_type == kVersionNoteType &&
            header->n_descsz == kVersionDescriptorSize)
        {
            std::array<std::uint32_t, 2> words{};
            std::memcpy(words.data(), notes.data() + descOffset, kVersionDescriptorSize);
            return words;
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
    // e_machine follows the 16 identification bytes and the 2-byte type.
    identity.machine = identity.byteOrder == ELFDATA2MSB
                           ? static_cast<std::uint16_t>(bytes[18] << 8 | bytes[19])
                           : static_cast<std::uint16_t>(bytes[19] << 8 | bytes[18]);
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
    const auto header = RecordAt<Elf64_Ehdr>(headerBytes, 0);
    if (!header || header->e_shentsize != sizeof(Elf64_Shdr) || header->e_shnum == 0 ||
        header->e_shstrndx >= header->e_shnum)
    {
        return std::nullopt;
    }
    const auto table =
        ReadRange(read, context, header->e_shoff, std::uint64_t{header->e_shnum} * sizeof(Elf64_Shdr),
                  kMaxSectionCount * sizeof(Elf64_Shdr));
    if (!table)
    {
        return std::nullopt;
    }
    const auto namesHeader =
        RecordAt<Elf64_Shdr>(*table, std::uint64_t{header->e_shstrndx} * sizeof(Elf64_Shdr));
    const auto names =
        ReadRange(read, context, namesHeader->sh_offset, namesHeader->sh_size, kMaxStringTable);
    if (!names)
    {
        return std::nullopt;
    }
    for (std::uint64_t i = 0; i < header->e_shnum; ++i)
    {
        const auto section = RecordAt<Elf64_Shdr>(*table, i * sizeof(Elf64_Shdr));
        if (section->sh_type != SHT_NOTE || section->sh_name >= names->size())
        {
            continue;
        }
        const char* name = reinterpret_cast<const char*>(names->data() + section->sh_name);
        const std::size_t room = names->size() - section->sh_name;
        if (std::string_view(name, strnlen(name, room)) != kVersionSection)
        {
            continue;
        }
        const auto notes = ReadRange(read, context, section->sh_offset, section->sh_size, kMaxNoteSection);
        return notes ? VersionNoteIn(*notes) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace QVWin32
