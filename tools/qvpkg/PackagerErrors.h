#pragma once

#include "CFileError.h"
#include "QVPackager.hpp"

#include <string>

namespace qvpkg
{

// A call that read a signed catalog failed, and the catalog's signer does not chain to a trusted
// root: the library refuses such a catalog, and the user is told how roots are trusted.
class CUntrustedCatalogError : public CLibraryFileError
{
public:
    using CLibraryFileError::CLibraryFileError;
};

// Whether `catalog` is signed by a certificate that does not chain to a trusted root, judged by the
// same chain check the library applies when it opens a catalog. False for an unsigned catalog and
// for one that cannot be read.
bool IsSignerUntrusted(const std::string& catalog) noexcept;

// Throws for a failed call that read `catalog`: CUntrustedCatalogError when the catalog's signer is
// not trusted, else CLibraryFileError naming the catalog; either carries the packager's message for
// the failure.
void ThrowIfCatalogCallFailed(HRESULT hr, const std::string& what, IPackager4* packager,
                              const std::string& catalog);

// For an untrusted catalog signer, the line printed after the failure saying where trusted roots
// come from; empty for any other failure.
std::string UntrustedCatalogHint(const QVPackager::CHResultError& error);

} // namespace qvpkg
