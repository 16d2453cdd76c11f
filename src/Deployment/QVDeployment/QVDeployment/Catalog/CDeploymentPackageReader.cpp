/*
 * Opens a catalog package, signed or unsigned, and reads its tables and its deployer core. The
 * impl constructor first opens the container with digest checks deferred, to learn who signed it.
 * An unsigned package is verified on that same open. A signed one is reopened with a callback that
 * accepts the signer only if its certificate chain builds, and the accepted signer is kept. Every
 * public reader passes through GetContainer, which throws for a moved-from reader, and each table
 * is streamed through a CReadAheadStream, one table at a time.
 */
#include "QVDeployment/Catalog/CDeploymentPackageReader.h"
#include "QVDeployment/Catalog/CReadAheadStream.h"
#include "QVDeployment/Catalog/CatalogPartNames.h"

#include "QVDeployment/Catalog/CatalogTables.h"
#include "QVDeployment/Catalog/DeployerCoreOverride.h"
#include "QVDeployment/Options/ArgumentChecks.h"

#include "Opc/CVersionedContainer.h"

#include "QVCore/CExceptions.h"
#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"
#include "QVCore/Diagnostics/CTraceSource.h"
#include "QVCore/IO/CFile.h"
#include "QVCore/IO/CStream.h"
#include "QVCore/OrdinalIgnoreCase.h"
#include "QVCore/Security/Cryptography/CX509Certificate.h"
#include "QVCore/Security/Cryptography/CX509Chain.h"
#include "QVWin32/ElfFile.h"

#include <cstring>

namespace QVDeployment
{

using QVCore::Diagnostics::CTraceSource;
using QVCore::Diagnostics::TraceEventType;

namespace
{
std::u16string ContentVersionText(const Opc::COpc& container)
{
    return QVCore::CString::Format(u"Assessment content version %s, updated %s.",
                                   container.GetContainerVersion().ToString(),
                                   container.GetContainerDate().ToString(u"O"));
}

void TraceContentVersion(const Opc::COpc& container)
{
    QV_TRACE(CTraceSource::Deploy, TraceEventType::Information,
             u"QVDeployment::CDeploymentPackageReader::CDeploymentPackageReader", u"%s",
             ContentVersionText(container));
}

// True only for a name that starts with the deployment folder, compared case-insensitively, and
// continues with the core file name of one of the three architectures. The size check rejects the
// bare folder name.
bool IsDeployerCorePart(std::u16string_view partName)
{
    const std::u16string_view folder = CatalogPartNames::DeploymentFolder;
    if (partName.size() <= folder.size() ||
        QVCore::CompareOrdinalIgnoreCase(partName.substr(0, folder.size()), folder) != 0)
    {
        return false;
    }
    const std::u16string_view fileName = partName.substr(folder.size());
    for (const std::uint32_t architecture : {DeployerCoreX86, DeployerCoreX64, DeployerCoreArm64})
    {
        if (QVCore::CompareOrdinalIgnoreCase(fileName,
                                             CatalogPartNames::DeployerCoreFileName(architecture)) == 0)
        {
            return true;
        }
    }
    return false;
}

bool HasVersionNote(const std::vector<std::uint8_t>& image)
{
    auto read = [](void* context, std::uint64_t offset, std::span<std::uint8_t> buffer)
    {
        const auto& bytes = *static_cast<const std::vector<std::uint8_t>*>(context);
        // The first test makes sure offset is not past the end, so the subtraction cannot wrap.
        // With a 100-byte image, a 20-byte read at offset 90 fails because 20 is more than 10.
        if (offset > bytes.size() || buffer.size() > bytes.size() - offset)
        {
            return false;
        }
        std::memcpy(buffer.data(), bytes.data() + offset, buffer.size());
        return true;
    };
    return QVWin32::FindVersionNote(read, const_cast<std::vector<std::uint8_t>*>(&image)).has_value();
}
} // namespace

class CDeploymentPackageReader::impl
{
public:
    explicit impl(const std::u16string& packageFile);

    // Reading the part, checking its digest and decoding it run ahead of the parser on a second
    // thread. The tables are read one after the other, so the container is never used by both.
    std::unique_ptr<QVCore::IO::CStream> OpenTable(const char16_t* partName)
    {
        // The lambda holds this and the raw partName, so both must outlive the returned stream.
        return std::make_unique<CReadAheadStream>([this, partName]
                                                  { return container->OpenPartStream(partName, true); });
    }

    std::unique_ptr<Opc::CVersionedContainer> container;
    // Stays empty for an unsigned package.
    std::optional<QVCore::Security::Cryptography::CX509Certificate> signer;
};

CDeploymentPackageReader::impl::impl(const std::u16string& packageFile)
{
    constexpr const char16_t* kFunction = u"QVDeployment::CDeploymentPackageReader::CDeploymentPackageReader";
    CheckNotEmpty(packageFile, u"packageFile", kFunction);
    // The existence check comes first so that a missing file gives a clear message, which is both
    // traced and thrown.
    if (!QVCore::IO::CFile::Exists(packageFile.c_str()))
    {
        const std::u16string message = QVCore::CString::Format(u"Catalog file '%s' not found.", packageFile);
        QV_TRACE(CTraceSource::Deploy, TraceEventType::Error, kFunction, u"%s", message);
        throw QVCore::CInvalidOperationException(message, QV_SITE(kFunction));
    }
    // This open only finds out who signed the package: a signed one is read and checked by the
    // verified open below, so its parts are read once; an unsigned one is checked here.
    Opc::SOpenOptions lookOnly;
    lookOnly.deferDigestCheck = true;
    container = std::make_unique<Opc::CVersionedContainer>(packageFile, nullptr, true, false,
                                                           QVCore::CVersion(0, 0, 0, 0), lookOnly);
    container->GetDigitalSignaturesPartName();
    const Opc::CSigningInfo signingInfo = container->GetPackageSigningInfo();
    // The package counts as signed only when it has a certificate with a non-empty thumbprint.
    const bool isSigned = signingInfo.certificate && !signingInfo.certificate->GetThumbprint().empty();
    if (!isSigned)
    {
        // An unsigned package is never reopened, so its digests must be checked on this first
        // open.
        container->VerifyPartDigests();
    }
    QV_TRACE(CTraceSource::Deploy, TraceEventType::Information, kFunction,
             u"Deploy package '%s' successfully opened unsigned for package IO", packageFile);
    TraceContentVersion(*container);
    // An unsigned package keeps using the first container.
    if (!isSigned)
    {
        return;
    }
    // Signed: only a container that verified the signature, by a signer whose chain builds through
    // the trusted roots, is used from here on.
    container.reset();
    // The signer the verified open accepted is kept, so that its chain can be built again later.
    auto accepted = std::make_shared<std::optional<QVCore::Security::Cryptography::CX509Certificate>>();
    // accepted is shared with the callback that the container holds, so the certificate the
    // callback stores can be read back here.
    auto acceptSigner = [accepted](const QVCore::Security::Cryptography::CX509Certificate& certificate)
    {
        const bool trusted = QVCore::Security::Cryptography::CX509Chain().Build(certificate);
        if (trusted)
        {
            *accepted = certificate;
        }
        return trusted;
    };
    // The deployer cores are read again by the first build: their checked bytes are kept.
    Opc::SOpenOptions verified;
    // The predicate decides which parts' verified bytes the container keeps.
    verified.keepVerified = IsDeployerCorePart;
    container = std::make_unique<Opc::CVersionedContainer>(packageFile, acceptSigner, true, false,
                                                           QVCore::CVersion(0, 0, 0, 0), verified);
    // If the callback never stored a certificate, the signer seen on the first open is used
    // instead.
    signer = accepted->has_value() ? **accepted : *signingInfo.certificate;
    QV_TRACE(CTraceSource::Deploy, TraceEventType::Information, kFunction,
             u"Deploy package '%s' successfully re-opened and verified signed for package IO.", packageFile);
    TraceContentVersion(*container);
}

CDeploymentPackageReader::CDeploymentPackageReader(const std::u16string& packageFile)
    : impl_(std::make_unique<impl>(packageFile))
{
}

CDeploymentPackageReader::CDeploymentPackageReader(CDeploymentPackageReader&&) noexcept = default;
CDeploymentPackageReader& CDeploymentPackageReader::operator=(CDeploymentPackageReader&&) noexcept = default;
CDeploymentPackageReader::~CDeploymentPackageReader() = default;

Opc::CVersionedContainer& CDeploymentPackageReader::GetContainer()
{
    if (!impl_)
    {
        // A moved-from reader holds no package.
        throw QVCore::CInvalidOperationException(
            QVCore::LoadMessage(QVCore::IDS_HANDLE_INVALID),
            QV_SITE(u"QVDeployment::CDeploymentPackageReader::GetContainer"));
    }
    return *impl_->container;
}

std::unique_ptr<QVCore::IO::CStream> CDeploymentPackageReader::OpenTable(const char16_t* partName)
{
    // Called for its exception on a moved-from reader, before impl_ is dereferenced.
    GetContainer();
    return impl_->OpenTable(partName);
}

const std::optional<QVCore::Security::Cryptography::CX509Certificate>&
CDeploymentPackageReader::GetSigner() const
{
    static const std::optional<QVCore::Security::Cryptography::CX509Certificate> none;
    // A moved-from reader reports no signer, through a static that keeps the returned reference
    // valid.
    return impl_ ? impl_->signer : none;
}

std::u16string CDeploymentPackageReader::GetContentVersionText()
{
    return ContentVersionText(GetContainer());
}

CDeployerCoreSourceData CDeploymentPackageReader::ReadDeployerCoreData(std::uint32_t architecture)
{
    constexpr const char16_t* kFunction = u"QVDeployment::CDeploymentPackageReader::ReadDeployerCoreData";
    const std::u16string fileName = CatalogPartNames::DeployerCoreFileName(architecture);
    const std::u16string partName = CatalogPartNames::DeploymentFolder + fileName;

    // The override swaps the code that judges patch signatures, so only QA machines get it; on any
    // other the registry is not read, and nothing stored there can change or fail the reading.
    const std::u16string overridePath =
        DeployerCoreOverride::IsQaMachine() ? DeployerCoreOverride::ReadConfiguredPath() : std::u16string();
    // The override is used only if the file exists. A configured path that is missing falls back
    // to the package part.
    if (!overridePath.empty() && QVCore::IO::CFile::Exists(overridePath.c_str()))
    {
        std::vector<std::uint8_t> image = QVCore::IO::CFile::ReadAllBytes(overridePath.c_str());
        // An override without a version note fails the read instead of falling back to the
        // package.
        if (!HasVersionNote(image))
        {
            throw QVCore::CInvalidOperationException(u"Deployer Core File is missing version info",
                                                     QV_SITE(kFunction));
        }
        QV_TRACE(CTraceSource::Deploy, TraceEventType::Information, kFunction,
                 u"Using the local deployer core '%s'.", overridePath);
        return CDeployerCoreSourceData(std::move(image), fileName, partName);
    }

    // The leading slash is dropped only for the container lookup. The full partName is the one
    // reported in errors and stored with the data.
    std::u16string_view lookup = partName;
    if (!lookup.empty() && lookup.front() == u'/')
    {
        lookup.remove_prefix(1);
    }
    Opc::CVersionedContainer& container = GetContainer();
    if (!container.PartExists(lookup))
    {
        throw QVCore::CInvalidOperationException(
            QVCore::CString::Format(u"Deployment package '%s' is missing part named '%s'",
                                    container.GetPath(), partName),
            QV_SITE(kFunction));
    }
    return CDeployerCoreSourceData(container.GetPartBytes(lookup, true), fileName, partName);
}

std::vector<CLanguage>
CDeploymentPackageReader::ReadLanguages(const std::vector<std::uint16_t>& requestedRegions)
{
    // Each table read opens its own part stream, which is destroyed at the end of the full
    // expression, so tables are read strictly one after another, as OpenTable requires.
    GetContainer();
    return CatalogTables::ReadLanguages(*impl_->OpenTable(CatalogPartNames::Languages), requestedRegions);
}

std::vector<CatalogPatch>
CDeploymentPackageReader::ReadPatchDeployments(const std::vector<PatchSpecifier>& requestedPatches,
                                               bool includePatches, bool includeServicePacks)
{
    GetContainer();
    return CatalogTables::ReadPatchDeployments(*impl_->OpenTable(CatalogPartNames::PatchDeployments),
                                               requestedPatches, includePatches, includeServicePacks);
}

std::vector<CActionSequence>
CDeploymentPackageReader::ReadDeployActions(const std::vector<std::uint64_t>& requestedIds)
{
    GetContainer();
    return CatalogTables::ReadDeployActions(*impl_->OpenTable(CatalogPartNames::DeployActions), requestedIds);
}

std::vector<CertValidationCriteria>
CDeploymentPackageReader::ReadCertValidationCriteria(const std::vector<std::uint64_t>& requestedVendorIds)
{
    GetContainer();
    return CatalogTables::ReadCertValidationCriteria(*impl_->OpenTable(CatalogPartNames::VendorCertificates),
                                                     requestedVendorIds);
}

std::vector<CatalogUrl> CDeploymentPackageReader::ReadUrls(const std::vector<std::uint64_t>& requestedIds)
{
    GetContainer();
    return CatalogTables::ReadUrls(*impl_->OpenTable(CatalogPartNames::Urls), requestedIds);
}

} // namespace QVDeployment
