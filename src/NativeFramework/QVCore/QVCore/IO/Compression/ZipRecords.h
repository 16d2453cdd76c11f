#pragma once

// The classic zip records (little-endian, no Zip64) and their byte forms. Parse reads a record from
// the start of the bytes it is given and fails when they are too few or the signature is wrong.

#include <cstddef>
#include <cstdint>
#include <span>

namespace QVCore::IO::Compression
{

struct CEndOfCentralDirectoryRecord
{
    static constexpr std::uint32_t kSignature = 0x06054B50;
    static constexpr std::size_t kSize = 22;

    std::uint16_t diskNumber = 0;
    std::uint16_t centralDirectoryDisk = 0;
    std::uint16_t entriesOnDisk = 0;
    std::uint16_t totalEntries = 0;
    std::uint32_t centralDirectorySize = 0;
    std::uint32_t centralDirectoryOffset = 0;
    std::uint16_t commentLength = 0;

    bool Parse(std::span<const std::uint8_t> bytes);
    void Serialize(std::span<std::uint8_t, kSize> bytes) const;
};

struct CCentralDirectoryFileHeader
{
    static constexpr std::uint32_t kSignature = 0x02014B50;
    static constexpr std::size_t kSize = 46;

    std::uint16_t versionMadeBy = 0;
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t modifiedTime = 0;
    std::uint16_t modifiedDate = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t extraLength = 0;
    std::uint16_t commentLength = 0;
    std::uint16_t diskNumberStart = 0;
    std::uint16_t internalAttributes = 0;
    std::uint32_t externalAttributes = 0;
    std::uint32_t localHeaderOffset = 0;

    std::uint32_t VariableLength() const { return std::uint32_t{nameLength} + extraLength + commentLength; }
    bool Parse(std::span<const std::uint8_t> bytes);
    void Serialize(std::span<std::uint8_t, kSize> bytes) const;
};

struct CLocalFileHeader
{
    static constexpr std::uint32_t kSignature = 0x04034B50;
    static constexpr std::size_t kSize = 30;

    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t modifiedTime = 0;
    std::uint16_t modifiedDate = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t extraLength = 0;

    // The local header that goes with a central header: the fields from "version needed" through
    // "extra field length" are the same.
    static CLocalFileHeader From(const CCentralDirectoryFileHeader& central);
    bool Parse(std::span<const std::uint8_t> bytes);
    void Serialize(std::span<std::uint8_t, kSize> bytes) const;
};

// General-purpose flag bits this archive cannot handle: encryption, a data descriptor after the
// data, strong encryption.
constexpr std::uint16_t kUnsupportedFlags = 0x0001 | 0x0008 | 0x0040;

// The Zip64 end-of-central-directory locator stands right before the end record of a Zip64 archive.
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr std::size_t kZip64LocatorSize = 20;

} // namespace QVCore::IO::Compression
