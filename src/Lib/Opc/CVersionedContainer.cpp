/*
 * Stores opaque parts encoded and hands them back decoded. Reads treat a part as encoded when its
 * bytes start with the binary header's magic or its content type is the opaque type; GetPartBytes
 * decodes the whole buffer, OpenPartStream wraps it in a decoding stream. Writes encode only by
 * content type.
 */
#include "Opc/CVersionedContainer.h"

#include "Opc/OpcNames.h"

#include "Crypto/CBinaryHeader.h"
#include "Crypto/ObfuscatedParts.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/IO/CMemoryStream.h"

#include <algorithm>

namespace Opc
{

namespace
{
bool IsEncoded(const COpc& package, std::u16string_view partName, const std::vector<std::uint8_t>& bytes)
{
    using QVSerialization::CBinaryHeader;
    // Parts shorter than the magic cannot match it and fall back to the content-type test.
    bool hasMagic =
        bytes.size() >= CBinaryHeader::MagicSize &&
        std::equal(CBinaryHeader::Magic, CBinaryHeader::Magic + CBinaryHeader::MagicSize, bytes.begin());
    return hasMagic || package.GetContentType(partName) == Names::OpaqueContentType;
}
} // namespace

std::vector<std::uint8_t> CVersionedContainer::GetPartBytes(std::u16string_view partName, bool verify)
{
    std::vector<std::uint8_t> bytes = COpc::GetPartBytes(partName, verify);
    if (IsEncoded(*this, partName, bytes))
    {
        return crypto::DecodeBytes(bytes);
    }
    return bytes;
}

std::unique_ptr<QVCore::IO::CStream> CVersionedContainer::OpenPartStream(std::u16string_view partName,
                                                                         bool verify)
{
    std::vector<std::uint8_t> bytes = COpc::GetPartBytes(partName, verify);
    const bool encoded = IsEncoded(*this, partName, bytes);
    auto stream = std::make_unique<QVCore::IO::CReadWriteMemoryStream>(std::move(bytes));
    if (encoded)
    {
        return crypto::DecodeAndExpand(std::move(stream));
    }
    return stream;
}

void CVersionedContainer::AddPart(std::u16string_view partName, const std::vector<std::uint8_t>& bytes,
                                  bool compress, const std::vector<std::uint8_t>& version,
                                  const std::vector<std::uint8_t>& key)
{
    // The empty name is refused here, before GetContentType is asked about it.
    if (partName.empty())
    {
        throw QVCore::CArgumentException(u"partName", std::nullopt,
                                         QV_SITE(u"Opc::CVersionedContainer::AddPart"));
    }
    // Encoding depends only on the content type the package gives for this name; bytes carrying
    // the magic under another type are stored as given.
    if (GetContentType(partName) == Names::OpaqueContentType)
    {
        COpc::AddPart(partName, crypto::EncodeBytes(bytes, version, key), compress);
        return;
    }
    COpc::AddPart(partName, bytes, compress);
}

} // namespace Opc
