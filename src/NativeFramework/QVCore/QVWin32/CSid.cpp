/*
 * Builds, checks and prints the binary form of a security identifier. FromUnixUser lays down the
 * fixed Unix-user record. FromBytes accepts a record only when its length matches its
 * sub-authority count. ToString reads the six authority bytes big-endian and each later 4-byte
 * word little-endian.
 */
#include "QVWin32/CSid.h"

#include "Include/LittleEndianReader.h"
#include "QVCore/CArgumentException.h"
#include "QVCore/CString.h"

namespace QVWin32
{

namespace
{
constexpr std::uint8_t kRevision = 1;
constexpr std::uint8_t kUnixUserAuthority = 22;
constexpr std::uint32_t kUnixUserRid = 1;

void PutLe32(std::vector<std::uint8_t>& target, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
    {
        target.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}
} // namespace

CSid CSid::FromUnixUser(std::uint32_t uid)
{
    CSid sid;
    // Revision 1, two sub-authorities, then the 48-bit authority big-endian with 22 in its last
    // byte; uid 1000 gives 16 bytes that read S-1-22-1-1000.
    sid.bytes_ = {kRevision, 2, 0, 0, 0, 0, 0, kUnixUserAuthority};
    PutLe32(sid.bytes_, kUnixUserRid);
    PutLe32(sid.bytes_, uid);
    return sid;
}

CSid CSid::FromBytes(std::span<const std::uint8_t> bytes)
{
    // A count of 5 needs exactly 8 + 4 * 5 = 28 bytes, so a record with trailing or missing bytes
    // is refused.
    if (bytes.size() < kHeaderSize || bytes[0] != kRevision || bytes[1] > kMaxSubAuthorities ||
        bytes.size() != kHeaderSize + 4 * std::size_t{bytes[1]})
    {
        throw QVCore::CArgumentException(u"bytes", u"Not a security identifier",
                                         QV_SITE(u"QVWin32::CSid::FromBytes"));
    }
    CSid sid;
    sid.bytes_.assign(bytes.begin(), bytes.end());
    return sid;
}

std::u16string CSid::ToString() const
{
    const QVPackager::CLittleEndianReader record(bytes_);
    std::uint64_t authority = 0;
    for (std::size_t i = 2; i < kHeaderSize; ++i)
    {
        authority = authority << 8 | bytes_[i];
    }
    std::u16string text =
        QVCore::CString::Format(u"S-%u-%I64u", static_cast<std::uint32_t>(bytes_[0]), authority);
    for (std::size_t offset = kHeaderSize; offset < bytes_.size(); offset += 4)
    {
        text += QVCore::CString::Format(u"-%u", record.U32(offset).value());
    }
    return text;
}

} // namespace QVWin32
