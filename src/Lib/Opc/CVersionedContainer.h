#pragma once

#include "Opc/COpc.h"

#include "QVCore/IO/CStream.h"

namespace Opc
{

// A package whose opaque parts (content type "application/qv.opaque+bin", or bytes that begin with
// the obfuscated-part magic) are stored encoded and handed out decoded.
class CVersionedContainer : public COpc
{
public:
    using COpc::COpc;

    std::vector<std::uint8_t> GetPartBytes(std::u16string_view partName, bool verify) override;
    // The part's content as GetPartBytes gives it, decoded while it is read, so a large opaque part
    // is never held whole in its decoded form.
    std::unique_ptr<QVCore::IO::CStream> OpenPartStream(std::u16string_view partName, bool verify);
    using COpc::AddPart;

    // Adds a part, encoding it first when its content type is the opaque type. `version` is the
    // 16-byte version entry and `key` the DES key (empty: random key and IV) of the encoding.
    void AddPart(std::u16string_view partName, const std::vector<std::uint8_t>& bytes, bool compress,
                 const std::vector<std::uint8_t>& version, const std::vector<std::uint8_t>& key);
};

} // namespace Opc
