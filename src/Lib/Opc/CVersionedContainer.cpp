#include "Opc/CVersionedContainer.h"

#include "Opc/OpcNames.h"

#include "Crypto/CBinaryHeader.h"
#include "Crypto/ObfuscatedParts.h"

#include "QVCore/CArgumentException.h"

#include <algorithm>

namespace Opc
{

std::vector<std::uint8_t> CVersionedContainer::GetPartBytes(std::u16string_view partName, bool verify)
{
    std::vector<std::uint8_t> bytes = COpc::GetPartBytes(partName, verify);
    using QVSerialization::CBinaryHeader;
    bool hasMagic =
        bytes.size() >= CBinaryHeader::MagicSize &&
        std::equal(CBinaryHeader::Magic, CBinaryHeader::Magic + CBinaryHeader::MagicSize, bytes.begin());
    if (hasMagic || GetContentType(partName) == Names::OpaqueContentType)
    {
        return crypto::DecodeBytes(bytes);
    }
    return bytes;
}

void CVersionedContainer::AddPart(std::u16string_view partName, const std::vector<std::uint8_t>& bytes,
                                  bool compress, const std::vector<std::uint8_t>& version,
                                  const std::vector<std::uint8_t>& key)
{
    if (partName.empty())
    {
        throw QVCore::CArgumentException(u"partName", std::nullopt,
                                         QV_SITE(u"Opc::CVersionedContainer::AddPart"));
    }
    if (GetContentType(partName) == Names::OpaqueContentType)
    {
        COpc::AddPart(partName, crypto::EncodeBytes(bytes, version, key), compress);
        return;
    }
    COpc::AddPart(partName, bytes, compress);
}

} // namespace Opc
