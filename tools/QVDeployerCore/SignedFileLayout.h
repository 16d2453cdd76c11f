#pragma once

// Where an Authenticode-signed file keeps its signature, and which of its bytes the signed digest
// covers. Only the file's leading bytes are parsed; every offset is checked against the real size.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace QVDeployerCore
{

enum class ESignedFileFormat
{
    PortableExecutable,
    Cabinet,
};

struct ByteRange
{
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct SignedFileLayout
{
    ESignedFileFormat format = ESignedFileFormat::PortableExecutable;
    // The digest runs over these ranges, in order.
    std::vector<ByteRange> digestRanges;
    // The DER PKCS #7 SignedData (for a portable executable, inside the first certificate entry).
    ByteRange signature;
};

// The parse outcome: a layout, or why the file cannot carry an acceptable signature.
struct LayoutResult
{
    SignedFileLayout layout;
    std::string failure; // empty on success
};

// How many leading bytes the parsers need at most; callers pass min(file size, this).
constexpr std::size_t kLayoutPrefixSize = 1024 * 1024;

// head: the file's first bytes; fileSize: the whole file's size.
LayoutResult ParsePortableExecutable(std::span<const std::uint8_t> head, std::uint64_t fileSize);
LayoutResult ParseCabinet(std::span<const std::uint8_t> head, std::uint64_t fileSize);

// Chooses the parser by the file's magic ("MZ", "MSCF").
LayoutResult ParseSignedFile(std::span<const std::uint8_t> head, std::uint64_t fileSize);

// The fixed header at the start of a certificate-table entry (WIN_CERTIFICATE).
struct WinCertificateHeader
{
    static constexpr std::size_t kSize = 8;
    static constexpr std::uint16_t kRevision2 = 0x0200;
    static constexpr std::uint16_t kTypePkcsSignedData = 0x0002;

    std::uint32_t length = 0;
    std::uint16_t revision = 0;
    std::uint16_t certificateType = 0;

    // False when bytes is shorter than the header.
    static bool Read(std::span<const std::uint8_t> bytes, WinCertificateHeader& header);
};

// A portable executable's certificate table holds exactly one entry, the PKCS #7 signature, and
// after it only the zero padding to the next 8-byte boundary: the table lies outside the signed
// digest, so a second entry or any other byte there would be unsigned data inside a signed file
// (osslsigncode refuses such tables too). entry: the table's first header; tableSize: the size the
// directory gives. Returns why the table is refused, or empty. The padding itself is checked with
// CheckPadding once it is read.
std::string CheckCertificateTable(const WinCertificateHeader& entry, std::uint64_t tableSize);

// The bytes after a DER signature (inside its certificate-table entry, at the end of a cabinet, or
// after the entry up to the table's end) may only be the zero padding to the next 8-byte boundary.
// Returns why they are refused, or empty.
std::string CheckPadding(std::span<const std::uint8_t> padding);

} // namespace QVDeployerCore
