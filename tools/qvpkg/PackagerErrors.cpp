/*
 * Tells a catalog refused for an untrusted signer apart from other failed catalog calls, so the
 * user learns how roots are trusted. ThrowIfCatalogCallFailed picks the exception type, and
 * UntrustedCatalogHint recognises that type when the error is reported.
 */
#include "PackagerErrors.h"

#include "Opc/COpc.h"
#include "QVCore/CString.h"
#include "QVCore/Security/Cryptography/CX509Certificate.h"
#include "QVCore/Security/Cryptography/CX509Chain.h"

namespace qvpkg
{

namespace
{
// The code the packager gives for a catalog it refuses, an untrusted signer among the reasons.
constexpr HRESULT kInvalidOperation = QV_HRESULT(0x800710DDu);
} // namespace

bool IsSignerUntrusted(const std::string& catalog) noexcept
{
    try
    {
        const Opc::COpc unverified(QVCore::CString::FromUtf8Lenient(catalog), nullptr, true, false);
        const Opc::CSigningInfo info = unverified.GetPackageSigningInfo();
        // An empty thumbprint counts as no usable signer, so the catalog is treated as unsigned,
        // not untrusted.
        if (!info.present || !info.certificate || info.certificate->GetThumbprint().empty())
        {
            return false;
        }
        return !QVCore::Security::Cryptography::CX509Chain().Build(*info.certificate);
    }
    catch (...)
    {
        // Any failure to read the catalog yields false, which keeps the function noexcept.
        return false;
    }
}

void ThrowIfCatalogCallFailed(HRESULT hr, const std::string& what, IPackager4* packager,
                              const std::string& catalog)
{
    if (SUCCEEDED(hr))
    {
        return;
    }
    const QVPackager::CHResultError error(hr, what, QVPackager::LastErrorMessage(packager));
    // The catalog is reopened only for this one code; every other failure becomes a file error
    // without reading it again.
    if (hr == kInvalidOperation && IsSignerUntrusted(catalog))
    {
        throw CUntrustedCatalogError(error, catalog);
    }
    throw CLibraryFileError(error, catalog);
}

std::string UntrustedCatalogHint(const QVPackager::CHResultError& error)
{
    if (dynamic_cast<const CUntrustedCatalogError*>(&error) == nullptr)
    {
        return {};
    }
    return "qvpkg:   the catalog's signer does not chain to a trusted root; roots are trusted through the "
           "setting QV_TRUSTED_ROOTS (README.md, \"Settings read from the environment\")";
}

} // namespace qvpkg
