#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace QVCore::Security::Cryptography
{

// One X.509 certificate. Copies share the decoded certificate; values derived from it are
// computed once per object.
class CX509Certificate
{
public:
    // From DER bytes. Null rawData: CArgumentNullException "rawData"; empty: CArgumentException
    // "rawData"; bytes that are not one DER certificate: CWin32Exception CryptAsn1BadTag.
    CX509Certificate(const std::uint8_t* rawData, std::size_t size);
    explicit CX509Certificate(const std::vector<std::uint8_t>& rawData);
    // Shares an existing certificate (its reference count is raised). Null: "context".
    explicit CX509Certificate(X509* context);
    // From the Base64 text of the DER bytes (white space allowed); text that is not Base64 raises
    // CFormatException "Invalid base 64 string".
    static CX509Certificate Create(std::u16string_view base64);

    CX509Certificate(const CX509Certificate& other);
    CX509Certificate& operator=(const CX509Certificate& other);
    CX509Certificate(CX509Certificate&&) noexcept;
    CX509Certificate& operator=(CX509Certificate&&) noexcept;
    ~CX509Certificate();

    // The DER encoding.
    const std::vector<std::uint8_t>& GetRawData() const;
    // The SHA-1 hash of the DER encoding (20 bytes), computed on first use.
    const std::vector<std::uint8_t>& GetThumbprint() const;
    // Distinguished names as text, most specific part first ("CN=Signer,O=Example").
    std::u16string GetSubjectName() const;
    std::u16string GetIssuerName() const;
    // The issuer's distinguished name as DER, and the serial number's big-endian magnitude: the
    // pair that identifies a certificate in a signed message.
    std::vector<std::uint8_t> GetIssuerNameBytes() const;
    std::vector<std::uint8_t> GetSerialNumber() const;
    // The subject's public key as a DER SubjectPublicKeyInfo (what VerifyData takes).
    std::vector<std::uint8_t> GetPublicKeyInfo() const;

    // The underlying certificate, owned by this object.
    X509* GetContext() const;

private:
    class impl;
    std::unique_ptr<impl> impl_;
};

} // namespace QVCore::Security::Cryptography
