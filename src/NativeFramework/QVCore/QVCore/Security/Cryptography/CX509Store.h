#pragma once

#include "QVCore/Security/Cryptography/CX509Certificate.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace QVCore::Security::Cryptography
{

enum EStoreLocation : std::uint32_t
{
    StoreLocationCurrentUser = 0,
    StoreLocationLocalMachine = 1,
    StoreLocationServices = 2,
    StoreLocationCurrentService = 3,
};

enum EStoreOpenMode : std::uint32_t
{
    StoreOpenExisting = 0,
    StoreOpenReadWrite = 1,
    StoreOpenReadOnly = 2,
};

// The name of the store of trusted root certificates.
inline constexpr std::u16string_view RootStoreName = u"Root";

// A set of certificates that can be searched.
class CX509Store
{
public:
    virtual ~CX509Store();
    // Certificates whose SHA-1 thumbprint equals hash; empty when none.
    virtual std::vector<CX509Certificate> FindByThumbprint(const std::vector<std::uint8_t>& hash) const = 0;
    // Certificates with this issuer (DER) and serial number (big-endian magnitude).
    virtual std::vector<CX509Certificate>
    FindByIssuerAndSerialNumber(const std::vector<std::uint8_t>& issuer,
                                const std::vector<std::uint8_t>& serial) const = 0;
    virtual const std::vector<CX509Certificate>& GetCertificates() const = 0;
};

class CX509StoreImpl final : public CX509Store
{
public:
    // A system store. "Root" (any letter case) holds the trusted roots: the PEM or DER
    // certificates in the file or folder named by QV_TRUSTED_ROOTS, else in OpenSSL's default
    // verify file and folder. The certificates are read when the store opens. Any other name
    // exists only when opened read/write, as a new empty store; otherwise it raises
    // CWin32Exception 2. An empty name raises CArgumentException "storeName", an unknown
    // location or open mode CArgumentOutOfRangeException.
    CX509StoreImpl(std::u16string_view storeName, std::uint32_t location, std::uint32_t openMode);
    // An in-memory store holding the given certificates.
    explicit CX509StoreImpl(std::vector<CX509Certificate> certificates);
    ~CX509StoreImpl() override;

    std::vector<CX509Certificate> FindByThumbprint(const std::vector<std::uint8_t>& hash) const override;
    std::vector<CX509Certificate>
    FindByIssuerAndSerialNumber(const std::vector<std::uint8_t>& issuer,
                                const std::vector<std::uint8_t>& serial) const override;
    const std::vector<CX509Certificate>& GetCertificates() const override;

private:
    class impl;
    std::unique_ptr<impl> impl_;
};

} // namespace QVCore::Security::Cryptography
