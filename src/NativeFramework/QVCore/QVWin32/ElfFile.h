#pragma once

// The little of the ELF format this layer reads: a file's identity (is it a library this process
// can load?) and the file-version note that stands in for a version resource.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace QVWin32
{

// The start of an ELF header up to and including the machine field.
struct SElfIdentity
{
    static constexpr std::size_t kSize = 20;

    bool isElf = false;
    std::uint8_t elfClass = 0;  // 1 = 32-bit, 2 = 64-bit
    std::uint8_t byteOrder = 0; // 1 = little-endian
    std::uint16_t machine = 0;  // as the file's byte order gives it

    // Bytes that are too few or lack the magic give an identity that is not ELF.
    static SElfIdentity Read(std::span<const std::uint8_t> bytes) noexcept;

    // A 64-bit little-endian x86-64 object: the only kind this process can load.
    bool IsLoadableHere() const noexcept;
};

// Reads count bytes at offset into a buffer; returns false when the source cannot supply them.
using ElfRangeReader = bool (*)(void* context, std::uint64_t offset, std::span<std::uint8_t> buffer);

// The two words of the ".note.qv.version" note (FileVersionMS, FileVersionLS) of a 64-bit
// little-endian ELF file read through `read`; nullopt when the file is not such an ELF file, has no
// such section, or the section holds no note of owner "QV" and type 1 with an 8-byte descriptor.
// Offsets and sizes in the file are checked against what can be read, never trusted.
std::optional<std::array<std::uint32_t, 2>> FindVersionNote(ElfRangeReader read, void* context);

} // namespace QVWin32
