/*
 * Forwards every public call of COpc to its impl object, which holds the archive and all package
 * state. This layer only rejects an empty part name, raising an argument exception that names the
 * parameter and the calling method.
 */
#include "Opc/COpc.h"

#include "Opc/COpcImpl.h"

#include "QVCore/CArgumentException.h"

namespace Opc
{

namespace
{

// The exception carries no message, only the parameter name and the site, for example "partName"
// at "Opc::COpc::AddPart".
void ThrowIfEmpty(std::u16string_view value, const char16_t* name, const char16_t* function)
{
    if (value.empty())
    {
        throw QVCore::CArgumentException(name, std::nullopt, QV_SITE(function));
    }
}

} // namespace

COpc::COpc(std::u16string path, CertificateValidationCallback callback, bool readOnly, bool create,
           const QVCore::CVersion& version, SOpenOptions options)
    : impl_(std::make_unique<impl>(std::move(path), std::move(callback), readOnly, create, version,
                                   std::move(options)))
{
}

// Defaulted here, where COpcImpl.h makes impl complete, since destroying the unique_ptr needs the
// full type.
COpc::~COpc() = default;

void COpc::VerifyPartDigests() const
{
    impl_->CheckPartDigests(nullptr);
}

std::vector<std::uint8_t> COpc::GetPartBytes(std::u16string_view partName, bool verify)
{
    ThrowIfEmpty(partName, u"partName", u"Opc::COpc::GetPartBytes");
    return impl_->ReadPart(partName, verify);
}

void COpc::AddPart(std::u16string_view partName, const std::vector<std::uint8_t>& bytes, bool compress)
{
    ThrowIfEmpty(partName, u"partName", u"Opc::COpc::AddPart");
    impl_->AddPart(partName, bytes, compress);
}

void COpc::AddPart(std::u16string_view partName, QVCore::IO::CStream& source, bool compress)
{
    ThrowIfEmpty(partName, u"partName", u"Opc::COpc::AddPart");
    impl_->AddPart(partName, source, compress);
}

void COpc::AddFilePart(std::u16string_view partName, QVCore::IO::Compression::ZipFileSource source,
                       std::vector<std::uint8_t> sha256)
{
    ThrowIfEmpty(partName, u"partName", u"Opc::COpc::AddFilePart");
    impl_->AddFilePart(partName, std::move(source), std::move(sha256));
}

void COpc::DeletePart(std::u16string_view partName)
{
    ThrowIfEmpty(partName, u"partName", u"Opc::COpc::DeletePart");
    impl_->DeletePart(partName);
}

void COpc::RenamePart(std::u16string_view fromPartName, std::u16string_view toPartName, bool compress)
{
    ThrowIfEmpty(fromPartName, u"fromPartName", u"Opc::COpc::RenamePart");
    // Both names are checked before impl is reached, so an empty target leaves the package
    // untouched.
    ThrowIfEmpty(toPartName, u"toPartName", u"Opc::COpc::RenamePart");
    impl_->RenamePart(fromPartName, toPartName, compress);
}

bool COpc::PartExists(std::u16string_view partName) const
{
    ThrowIfEmpty(partName, u"partName", u"Opc::COpc::PartExists");
    return impl_->PartExists(partName);
}

std::u16string COpc::GetContentType(std::u16string_view partName) const
{
    // Unlike PartExists, no empty-name check; the name goes to impl as given.
    return impl_->GetContentType(partName);
}

std::vector<std::u16string> COpc::GetPartNames() const
{
    return impl_->GetPartNames();
}

void COpc::WriteSignaturePart()
{
    // nullptr stands for no signing information, so only the manifest is rewritten.
    impl_->WriteSignaturePart(nullptr);
}

void COpc::WriteSignaturePart(const CSigningInfo& signingInfo)
{
    impl_->WriteSignaturePart(&signingInfo);
}

std::u16string COpc::GetDigitalSignaturesPartName() const
{
    return impl_->GetDigitalSignaturesPartName();
}

CSigningInfo COpc::GetPackageSigningInfo() const
{
    // The signature part's bytes are taken straight from the archive under its current name and
    // then parsed.
    return impl_->GetPackageSigningInfo(
        impl_->GetPartBufferFromArchive(impl_->GetDigitalSignaturesPartName()), false);
}

const QVCore::CVersion& COpc::GetContainerVersion() const
{
    return impl_->ContainerVersion();
}

const QVCore::CDateTime& COpc::GetContainerDate() const
{
    return impl_->ContainerDate();
}

const std::u16string& COpc::GetPath() const
{
    return impl_->Path();
}

void COpc::Close()
{
    impl_->Close();
}

} // namespace Opc
