#include "CFileError.h"
#include "CatalogDescription.h"
#include "Commands.h"
#include "QVWin32/PathText.h"

#include "QVCatalogAuthoring/CPemFileSigner.h"
#include "QVCatalogAuthoring/SyntheticCatalog.h"
#include "QVWin32/FileVersion.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <iterator>

namespace qvpkg
{

namespace
{
// The deployer core library given for a catalog. The package builder refuses a core without the
// version resource of this system's libraries (the VS_VERSIONINFO of a DLL on Windows, the version
// note of a shared object elsewhere), so such a file is refused here, before a catalog is written
// from which no package could be built.
std::vector<std::uint8_t> ReadDeployerCore(const std::string& path)
{
    std::ifstream in(QVWin32::PathFromUtf8(path), std::ios::binary);
    std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), {});
    if (!in.good() && !in.eof())
    {
        throw std::runtime_error(path + ": cannot be read; give the built deployer core library");
    }
    QVCore::CVersion version;
    if (!QVWin32::GetFileVersion(QVPackager::ToUtf16(path).c_str(), version))
    {
        throw CFileError(path, "has no version resource, which a deployer core library of this system "
                               "carries; give the built deployer core library");
    }
    return image;
}

// Writes the catalog, signed when a certificate is given. The packager never signs; this is for
// test and lab catalogs.
int WriteCatalog(const CCommon& common, QVCatalogAuthoring::SCatalogDescription description,
                 const std::string& out, const CCatalogSigning& signing)
{
    if (signing.certificate.empty() != signing.key.empty())
    {
        throw CUsageError("--sign-cert and --sign-key go together");
    }
    if (signing.form != "p7s" && signing.form != "bin")
    {
        throw CUsageError("--sig: \"" + signing.form + "\" is neither p7s nor bin");
    }
    if (!signing.deployerCore.empty())
    {
        const std::vector<std::uint8_t> image = ReadDeployerCore(signing.deployerCore);
        for (std::uint32_t architecture : {0u, 1u, 2u})
        {
            description.deployerCores[architecture] = image;
        }
    }
    using QVCatalogAuthoring::ECatalogSignature;
    std::optional<QVCatalogAuthoring::CPemFileSigner> signer;
    auto form = ECatalogSignature::None;
    if (!signing.certificate.empty())
    {
        signer.emplace(QVWin32::PathFromUtf8(signing.certificate), QVWin32::PathFromUtf8(signing.key));
        form = signing.form == "p7s" ? ECatalogSignature::Pkcs7 : ECatalogSignature::RawRsa;
    }
    // Written beside the target and renamed over it, so a failure leaves no half catalog behind.
    const std::filesystem::path target = QVWin32::PathFromUtf8(out);
    const std::filesystem::path partial = QVWin32::PathFromUtf8(out + ".partial");
    try
    {
        QVCatalogAuthoring::CCatalogWriter::Write(partial, description, form, signer ? &*signer : nullptr);
        std::filesystem::rename(partial, target);
    }
    catch (...)
    {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        throw;
    }
    if (common.json)
    {
        std::cout << nlohmann::json{{"catalog", out},
                                    {"patches", description.patches.size()},
                                    {"signed", signer.has_value()},
                                    {"size", std::filesystem::file_size(target)}}
                         .dump(2)
                  << "\n";
    }
    else if (!common.quiet)
    {
        std::cout << out << ": " << description.patches.size() << " patches, "
                  << (signer ? "signed (" + signing.form + ")" : std::string("unsigned")) << "\n";
    }
    return kExitOk;
}
} // namespace

int RunCatalogMake(const CCommon& common, const std::string& description, const std::string& out,
                   const CCatalogSigning& signing)
{
    return WriteCatalog(common, ReadCatalogDescription(QVWin32::PathFromUtf8(description)), out, signing);
}

int RunCatalogSynth(const CCommon& common, std::size_t patches, const std::string& out,
                    const CCatalogSigning& signing)
{
    return WriteCatalog(common, QVCatalogAuthoring::SyntheticCatalog(patches), out, signing);
}

} // namespace qvpkg
