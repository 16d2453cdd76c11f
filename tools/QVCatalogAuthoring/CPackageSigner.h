#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Opc
{
class COpc;
}

namespace QVCatalogAuthoring
{

class ICatalogSigner;

// Signs a package that is being created, the way the catalog tools do: the XML signature part is
// rewritten with the signer's certificate, the signature manifest lists that part's digest, and a
// PKCS #7 message (or a raw RSA signature) over the manifest is added. Call it after the last part
// was added and before Close(); the package then opens verified. The packager itself never signs.
class CPackageSigner
{
public:
    enum class EForm
    {
        Pkcs7,
        RawRsa,
    };

    explicit CPackageSigner(const ICatalogSigner& signer) : signer_(signer) {}

    // `digestAlgorithm` ("SHA1" or "SHA256") serves the manifest digests and the raw signature.
    void Sign(Opc::COpc& package, EForm form, const std::u16string& digestAlgorithm = u"SHA256") const;

private:
    const ICatalogSigner& signer_;
};

} // namespace QVCatalogAuthoring
