/*
 * Reads two things from ELF files: the identity fields of a header already in memory, and the
 * version note, through a caller-supplied range reader. FindVersionNote reads the 64-byte file
 * header, then the section table, then the section-name table. It finds the note section by name
 * and scans its notes. Each variable-size read is capped before its buffer is allocated, and
 * offsets taken from the file are checked against the bytes read before use.
 */
#include "QVWin32/ElfFile.h"

#include "Include/LittleEndianReader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

namespace QVWin32
{

namespace
{
constexpr std::string_view kVersionSection = ".note.qv.version";
// Three bytes: the owner name with its terminating zero, as a note records it.
constexpr std::string_view kNoteOwner{"QV\0", 3};
constexpr std::uint32_t kVersionNoteType = 1;
constexpr std::size_t kVersionDescriptorSize = 8;
// Section tables and name tables beyond these sizes are not plausible for a library.
constexpr std::uint64_t kMaxSectionCount = 65535;
constexpr std::uint64_t kMaxStringTable = 16 * 1024 * 1024;
constexpr std::uint64_t kMaxNoteSection = 64 * 1024;

using QVPackager::CLittleEndianReader;

// The ELF64 layout (the System V ABI), spelled out here so that reading needs no system header.
constexpr std::array<std::uint8_t, 4> kElfMagic{0x7F, 'E', 'L', 'F'};
constexpr std::size_t kClassAt = 4;
constexpr std::size_t kByteOrderAt = 5;
constexpr std::uint8_t kClass64 = 2;
constexpr std::uint8_t kLittleEndian = 1;
constexpr std::uint8_t kBigEndian = 2;
constexpr std::uint16_t kMachineX86_64 = 62;
constexpr std::uint32_t kSectionNote = 7;

// Byte offsets of the fields read from the 64-byte ELF64 file header.
struct SElf64FileHeader
{
    static constexpr std::size_t kSize = 64;
    static constexpr std::size_t kMachineAt = 18;
    static constexpr std::size_t kSectionTableAt = 40;
    static constexpr std::size_t kSectionEntrySizeAt = 58;
    static constexpr std::size_t kSectionCountAt = 60;
    static constexpr std::size_t kNamesIndexAt = 62;
};

// Byte offsets within one 64-byte section header: the name index into the section-name table, the
// type, the file offset and the size.
struct SElf64SectionHeader
{
    static constexpr std::size_t kSize = 64;
    static constexpr std::size_t kNameAt = 0;
    static constexpr std::size_t kTypeAt = 4;
    static constexpr std::size_t kOffsetAt = 24;
    static constexpr std::size_t kSizeAt = 32;
};

// A note opens with three 32-bit words, followed by its name and then its descriptor, each padded
// to 4 bytes.
struct SElf64NoteHeader
{
    static constexpr std::size_t kSize = 12;
    static constexpr std::size_t kNameSizeAt = 0;
    static constexpr std::size_t kDescriptorSizeAt = 4;
    static constexpr std::size_t kTypeAt = 8;
};

// The fields read from the 64-bit structures, found at their offsets in the ELF64 layout and read
// little-endian whatever the host; nullopt when a structure does not lie wholly inside the bytes.
struct SFileHeader
{
    std::uint64_t sectionTable = 0;
    std::uint16_t sectionEntrySize = 0;
    std::uint16_t sectionCount = 0;
    std::uint16_t namesIndex = 0;

    // One Has check covers all four fields, since each lies inside the first 64 bytes.
    static std::optional<SFileHeader> Read(const CLittleEndianReader& bytes)
    {
        if (!bytes.Has(0, SElf64FileHeader::kSize))
        {
            return std::nullopt;
        }
        return SFileHeader{
            *bytes.U64(SElf64FileHeader::kSectionTableAt), *bytes.U16(SElf64FileHeader::kSectionEntrySizeAt),
            *bytes.U16(SElf64FileHeader::kSectionCountAt), *bytes.U16(SElf64FileHeader::kNamesIndexAt)};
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
        // The index is checked against the whole entries in the table, so Sub and the field reads
        // stay inside it; a 192-byte table admits indexes 0 to 2.
        if (index >= table.Size() / SElf64SectionHeader::kSize)
        {
            return std::nullopt;
        }
        const auto entry = table.Sub(static_cast<std::size_t>(index) * SElf64SectionHeader::kSize,
                                     SElf64SectionHeader::kSize);
        return SSection{*entry->U32(SElf64SectionHeader::kNameAt), *entry->U32(SElf64SectionHeader::kTypeAt),
                        *entry->U64(SElf64SectionHeader::kOffsetAt),
                        *entry->U64(SElf64SectionHeader::kSizeAt)};
    }
};

struct SNoteHeader
{
    std::uint32_t nameSize = 0;
    std::uint32_t descriptorSize = 0;
    std::uint32_t type = 0;

    static std::optional<SNoteHeader> Read(const CLittleEndianReader& notes, std::size_t offset)
    {
        // Sub fails when fewer than 12 bytes remain at offset, which ends the caller's scan.
        const auto header = notes.Sub(offset, SElf64NoteHeader::kSize);
        if (!header)
        {
            return std::nullopt;
        }
        return SNoteHeader{*header->U32(SElf64NoteHeader::kNameSizeAt),
                           *header->U32(SElf64NoteHeader::kDescriptorSizeAt),
                           *header->U32(SElf64NoteHeader::kTypeAt)};
    }
};

// Refuses a size above limit before allocating, so a huge size in a damaged header cannot force a
// large buffer.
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

// Rounds up to a multiple of 4: 3 gives 4, 4 stays 4, 5 gives 8.
std::uint64_t AlignUp4(std::uint64_t value)
{
    return (value + 3) & ~std::uint64_t{3};
}

// Walks the notes in order and returns the descriptor of the first note of owner QV and type 1
// that has an 8-byte descriptor.
std::optional<std::array<std::uint32_t, 2>> VersionNoteIn(const CLittleEndianReader& notes)
{
    // Each offset lies inside the notes: the next note is looked at only when its start does.
    std::uint64_t offset = 0;
    while (const auto header = SNoteHeader::Read(notes, static_cast<std::size_t>(offset)))
    {
        // For the owner note: header 12 bytes, name at 12, descriptor at 12 + AlignUp4(3) = 16,
        // next note at 16 + 8 = 24.
        const std::uint64_t nameOffset = offset + SElf64NoteHeader::kSize;
        const std::uint64_t descOffset = nameOffset + AlignUp4(header->nameSize);
        const std::uint64_t next = descOffset + AlignUp4(header->descriptorSize);
        // A note that runs past the section's end stops the scan; the sizes are 32-bit, so these
        // sums cannot overflow 64 bits.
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
    if (bytes.size() < kSize || !std::equal(kElfMagic.begin(), kElfMagic.end(), bytes.begin()))
    {
        return identity;
    }
    identity.isElf = true;
    identity.elfClass = bytes[kClassAt];
    identity.byteOrder = bytes[kByteOrderAt];
    // e_machine follows the 16 identification bytes and the 2-byte type, in the file's byte order.
    const std::uint16_t machine = CLittleEndianReader(bytes).U16(SElf64FileHeader::kMachineAt).value();
    // The reader is little-endian, so a big-endian file's field is byte-swapped: bytes 00 3E read
    // as 0x3E00 and become 62.
    identity.machine =
        identity.byteOrder == kBigEndian ? static_cast<std::uint16_t>(machine << 8 | machine >> 8) : machine;
    return identity;
}

bool SElfIdentity::IsLoadableHere() const noexcept
{
    return isElf && elfClass == kClass64 && byteOrder == kLittleEndian && machine == kMachineX86_64;
}

std::optional<std::array<std::uint32_t, 2>> FindVersionNote(ElfRangeReader read, void* context)
{
    // The 64-byte header includes the 20 identity bytes, so one buffer serves both reads.
    std::array<std::uint8_t, SElf64FileHeader::kSize> headerBytes{};
    if (!read(context, 0, headerBytes))
    {
        return std::nullopt;
    }
    const SElfIdentity identity = SElfIdentity::Read(headerBytes);
    // Only 64-bit little-endian files are read; unlike IsLoadableHere, this does not check the
    // machine.
    if (!identity.isElf || identity.elfClass != kClass64 || identity.byteOrder != kLittleEndian)
    {
        return std::nullopt;
    }
    const auto header = SFileHeader::Read(CLittleEndianReader(headerBytes));
    // SSection::Read assumes 64-byte entries, and the name-table index must name an existing
    // entry.
    if (!header || header->sectionEntrySize != SElf64SectionHeader::kSize || header->sectionCount == 0 ||
        header->namesIndex >= header->sectionCount)
    {
        return std::nullopt;
    }
    // Three sections read 3 * 64 = 192 bytes starting at the table offset.
    const auto table = ReadRange(read, context, header->sectionTable,
                                 std::uint64_t{header->sectionCount} * SElf64SectionHeader::kSize,
                                 kMaxSectionCount * SElf64SectionHeader::kSize);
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
        // Sections that are not notes, and names outside the name table, are passed over.
        if (!section || section->type != kSectionNote || section->name >= names->size())
        {
            continue;
        }
        const char* name = reinterpret_cast<const char*>(names->data() + section->name);
        // strnlen stops at the table's end when a name has no terminator: in a 100-byte table, a
        // name at offset 90 is read from at most 10 bytes.
        const std::size_t room = names->size() - section->name;
        if (std::string_view(name, strnlen(name, room)) != kVersionSection)
        {
            continue;
        }
        // The first note section with this name decides the result; no later one is examined.
        const auto notes = ReadRange(read, context, section->offset, section->size, kMaxNoteSection);
        return notes ? VersionNoteIn(CLittleEndianReader(*notes)) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace QVWin32
