/*
 * Finds the Authenticode signature in a portable executable or a cabinet and lists the byte ranges
 * its digest covers, working only from a bounded prefix of the file plus its true size.
 * ParseSignedFile picks the parser by magic. Each parser reads fields through CLittleEndianReader,
 * whose empty result for a field outside the prefix turns into a failure message. A layout is
 * built only once the signature is shown to end the file exactly. CheckCertificateTable and
 * CheckPadding separately judge the bytes around the DER signature once the caller has read them.
 */
#include "SignedFileLayout.h"

#include "Include/LittleEndianReader.h"

#include <algorithm>
#include <string_view>

namespace QVDeployerCore
{

namespace
{

using QVPackager::CLittleEndianReader;

constexpr std::string_view kPeSignature{"PE\0\0", 4};

LayoutResult Failure(std::string reason)
{
    LayoutResult result;
    result.failure = std::move(reason);
    return result;
}

// PE/COFF offsets (Microsoft PE format).
constexpr std::uint64_t kDosNewHeaderOffset = 0x3C;
constexpr std::uint64_t kCoffHeaderSize = 20;
constexpr std::uint64_t kCoffOptionalHeaderSizeOffset = 16;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint64_t kChecksumOffset = 64;
constexpr std::uint32_t kSecurityDirectoryIndex = 4;
constexpr std::uint64_t kDataDirectorySize = 8;

// Cabinet header offsets (CFHEADER) and the signature block osslsigncode-style signers reserve.
constexpr std::uint64_t kCabReserved1Offset = 4;
constexpr std::uint64_t kCabFoldersOffset = 26;
constexpr std::uint64_t kCabFilesOffset = 16;
constexpr std::uint64_t kCabFlagsOffset = 30;
constexpr std::uint64_t kCabReserveSizesOffset = 36;
constexpr std::uint64_t kCabReserveOffset = 40;
constexpr std::uint64_t kCabSignedHeaderEnd = 60;
constexpr std::uint16_t kCabFlagPrevious = 0x0001;
constexpr std::uint16_t kCabFlagNext = 0x0002;
constexpr std::uint16_t kCabFlagReserve = 0x0004;
constexpr std::uint32_t kCabSignedReserveSizes = 20; // cbCFHeader 20, cbCFFolder 0, cbCFData 0
constexpr std::uint32_t kCabSignatureMarker = 0x00100000;
constexpr std::uint64_t kCabFolderSize = 8;
constexpr std::size_t kCabMaxNameLength = 256;

// Certificate-table entries, and signatures in general, are padded with zeros to this boundary.
constexpr std::uint64_t kEntryAlignment = 8;

} // namespace

bool WinCertificateHeader::Read(std::span<const std::uint8_t> bytes, WinCertificateHeader& header)
{
    // A field beyond the span comes back empty, so a span shorter than 8 bytes fails.
    const CLittleEndianReader reader(bytes);
    const auto length = reader.U32(0);
    const auto revision = reader.U16(4);
    const auto certificateType = reader.U16(6);
    if (!length || !revision || !certificateType)
    {
        return false;
    }
    header = {*length, *revision, *certificateType};
    return true;
}

std::string CheckCertificateTable(const WinCertificateHeader& entry, std::uint64_t tableSize)
{
    // The entry must hold at least its own header and fit inside the table the directory
    // describes.
    if (entry.length < WinCertificateHeader::kSize || entry.length > tableSize)
    {
        return "malformed certificate table entry";
    }
    if (entry.revision != WinCertificateHeader::kRevision2 ||
        entry.certificateType != WinCertificateHeader::kTypePkcsSignedData)
    {
        return "certificate table entry is not a PKCS #7 signature";
    }
    // Rounds up to 8: a length of 4660 gives 4664, so a 4664-byte table passes and a 4672-byte one
    // holds data after the entry.
    const std::uint64_t padded =
        (std::uint64_t{entry.length} + kEntryAlignment - 1) / kEntryAlignment * kEntryAlignment;
    if (tableSize > padded)
    {
        return "certificate table holds data after its signature entry";
    }
    if (tableSize < padded)
    {
        return "certificate table is not padded to 8 bytes";
    }
    return {};
}

std::string CheckPadding(std::span<const std::uint8_t> padding)
{
    if (padding.size() >= kEntryAlignment)
    {
        return "data follows the signature";
    }
    if (std::any_of(padding.begin(), padding.end(), [](std::uint8_t byte) { return byte != 0; }))
    {
        return "padding after the signature is not zero";
    }
    return {};
}

LayoutResult ParsePortableExecutable(std::span<const std::uint8_t> head, std::uint64_t fileSize)
{
    const CLittleEndianReader reader(head);
    // The value at 0x3C gives where the PE signature lies; a prefix too short for either read
    // fails here.
    const auto newHeader = reader.U32(kDosNewHeaderOffset);
    if (!reader.Equals(0, "MZ") || !newHeader)
    {
        return Failure("not a portable executable (no DOS header)");
    }
    if (!reader.Equals(*newHeader, kPeSignature))
    {
        return Failure("not a portable executable (no PE signature)");
    }
    // The COFF header follows the 4-byte signature, and the optional header follows its 20 bytes;
    // for a value of 0x80 at 0x3C the optional header starts at 0x98.
    const std::uint64_t coff = std::uint64_t{*newHeader} + 4;
    const std::uint64_t optional = coff + kCoffHeaderSize;
    const auto optionalSize = reader.U16(coff + kCoffOptionalHeaderSizeOffset);
    const auto magic = reader.U16(optional);
    if (!optionalSize || !magic)
    {
        return Failure("truncated PE header");
    }
    if (*magic != kPe32Magic && *magic != kPe32PlusMagic)
    {
        return Failure("unknown optional header magic");
    }
    // The directory count sits 92 bytes into a PE32 optional header and 108 into PE32+, with the
    // data directories right after it. For PE32 at 0x98, the count is at 0xF4 and the security
    // entry at 0x118.
    const std::uint64_t countOffset = optional + (*magic == kPe32PlusMagic ? 108 : 92);
    const std::uint64_t directories = countOffset + 4;
    const std::uint64_t securityEntry = directories + kSecurityDirectoryIndex * kDataDirectorySize;
    const auto directoryCount = reader.U32(countOffset);
    const auto directory = reader.U32(securityEntry);
    const auto directorySize = reader.U32(securityEntry + 4);
    // The security entry must be one of the declared directories and lie inside the
    // optional-header size the COFF header gives.
    if (!directoryCount || *directoryCount <= kSecurityDirectoryIndex ||
        securityEntry + kDataDirectorySize > optional + *optionalSize || !directory || !directorySize)
    {
        return Failure("no certificate table directory");
    }
    const std::uint32_t tableOffset = *directory;
    const std::uint32_t tableSize = *directorySize;
    if (tableOffset == 0 || tableSize == 0)
    {
        return Failure("unsigned (empty certificate table)");
    }
    if (std::uint64_t{tableOffset} + tableSize > fileSize)
    {
        return Failure("certificate table extends beyond the end of the file");
    }
    // The table must end the file exactly, so nothing can follow it outside the digest.
    if (std::uint64_t{tableOffset} + tableSize != fileSize)
    {
        return Failure("data follows the certificate table");
    }
    // This also keeps the length of the last digest range below from wrapping.
    if (tableOffset < securityEntry + kDataDirectorySize)
    {
        return Failure("certificate table overlaps the headers");
    }

    LayoutResult result;
    SignedFileLayout& layout = result.layout;
    layout.format = ESignedFileFormat::PortableExecutable;
    const std::uint64_t checksum = optional + kChecksumOffset;
    // The digest skips the 4-byte checksum, the 8-byte security entry and the table itself. With
    // the example above, the ranges are 0..0xD8, 0xDC..0x118, and 0x120 up to the table.
    layout.digestRanges = {
        {0, checksum},
        {checksum + 4, securityEntry - (checksum + 4)},
        {securityEntry + kDataDirectorySize, tableOffset - (securityEntry + kDataDirectorySize)},
    };
    layout.signature = {tableOffset, tableSize};
    return result;
}

LayoutResult ParseCabinet(std::span<const std::uint8_t> head, std::uint64_t fileSize)
{
    const CLittleEndianReader reader(head);
    if (!reader.Equals(0, "MSCF"))
    {
        return Failure("not a cabinet file");
    }
    const auto reserved1 = reader.U32(kCabReserved1Offset);
    const auto flagsField = reader.U16(kCabFlagsOffset);
    const auto folders = reader.U16(kCabFoldersOffset);
    const auto filesOffset = reader.U32(kCabFilesOffset);
    if (!reserved1 || !flagsField || !folders || !filesOffset)
    {
        return Failure("truncated cabinet header");
    }
    // The digest leaves this field out, so anything in it would be unsigned.
    if (*reserved1 != 0)
    {
        return Failure("cabinet header's reserved field is not zero");
    }
    const std::uint16_t flags = *flagsField;
    // The reserve must begin with the signature marker, and the whole 60-byte signed header must
    // lie within the prefix.
    if ((flags & kCabFlagReserve) == 0 || reader.U32(kCabReserveSizesOffset) != kCabSignedReserveSizes ||
        reader.U32(kCabReserveOffset) != kCabSignatureMarker || !reader.Has(0, kCabSignedHeaderEnd))
    {
        return Failure("unsigned (no signature header in the cabinet)");
    }
    // Inside the signed header end checked above.
    const std::uint32_t signatureOffset = reader.U32(kCabReserveOffset + 4).value();
    const std::uint32_t signatureLength = reader.U32(kCabReserveOffset + 8).value();
    if (signatureOffset == 0 || signatureLength == 0)
    {
        return Failure("unsigned (empty cabinet signature)");
    }
    if (std::uint64_t{signatureOffset} + signatureLength != fileSize)
    {
        return Failure("cabinet signature does not end the file");
    }
    // Cabinets with the previous flag are refused outright, so only the next names can sit between
    // the signed header and the folder table.
    if ((flags & kCabFlagPrevious) != 0)
    {
        return Failure("continuation cabinets are not supported");
    }

    LayoutResult result;
    SignedFileLayout& layout = result.layout;
    layout.format = ESignedFileFormat::Cabinet;
    // The signer leaves out reserved1 and the set position, reserve sizes and signature location.
    layout.digestRanges = {{0, 4}, {8, 26}, {56, 4}};
    std::uint64_t position = kCabSignedHeaderEnd;
    if ((flags & kCabFlagNext) != 0)
    {
        // szCabinetNext and szDiskNext: NUL-terminated names, part of the digest.
        for (int name = 0; name < 2; ++name)
        {
            const std::uint64_t start = position;
            // Each name may hold up to 256 bytes before its NUL. A byte outside the prefix reads
            // as 0 and stops the loop, and the check below then fails because that read is empty.
            while (reader.U8(position).value_or(0) != 0 && position - start < kCabMaxNameLength)
            {
                ++position;
            }
            if (reader.U8(position) != 0)
            {
                return Failure("malformed next-cabinet name");
            }
            ++position;
        }
    }
    // For example, one folder after a plain 60-byte header puts the file table at 68, which the
    // header's file offset must equal.
    position += std::uint64_t{*folders} * kCabFolderSize;
    if (position != *filesOffset || *filesOffset > signatureOffset)
    {
        return Failure("cabinet folder table does not match its file offset");
    }
    // The file table starts at 60 or later and not past the signature, so this length cannot wrap.
    // The range runs from the signed header to the signature, covering names, folders, files and
    // data.
    layout.digestRanges.push_back({kCabSignedHeaderEnd, signatureOffset - kCabSignedHeaderEnd});
    layout.signature = {signatureOffset, signatureLength};
    return result;
}

LayoutResult ParseSignedFile(std::span<const std::uint8_t> head, std::uint64_t fileSize)
{
    const CLittleEndianReader reader(head);
    if (reader.Equals(0, "MZ"))
    {
        return ParsePortableExecutable(head, fileSize);
    }
    if (reader.Equals(0, "MSCF"))
    {
        return ParseCabinet(head, fileSize);
    }
    return Failure("not a portable executable or cabinet file");
}

} // namespace QVDeployerCore
