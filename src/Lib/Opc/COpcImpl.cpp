/*
 * Implements an OPC-style zip package: it either creates one with its content-types,
 * core-properties, relationship, origin and signature parts, or opens one and builds a table of
 * parts from the archive entries and the digests listed in the signature document (plus, under a
 * certificate callback, the validated manifest). That table, m_partNameToInfoMap, is keyed
 * case-insensitively and drives every read: GetPartBuffer fetches bytes through
 * GetPartBufferFromArchive and compares them with the recorded digest. Adding, deleting and
 * renaming keep the archive and the table in step, and WriteSignaturePart rebuilds the signature
 * document from the table's digests. Close commits only packages that were created and not marked
 * read-only.
 */
#include "Opc/COpcImpl.h"

#include "Opc/CContainerException.h"
#include "Opc/CoreProperties.h"
#include "Opc/Digests.h"
#include "Opc/OpcNames.h"
#include "Opc/PartNames.h"
#include "QVWin32/SystemErrors.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CGuid.h"
#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CStream.h"
#include "QVCore/IO/Compression/CZipArchive.h"
#include "QVCore/Security/Cryptography/CHashAlgorithm.h"

#include <set>

namespace Opc
{

namespace
{

// Parts are read whole into memory; this bounds what one part may take.
constexpr std::uint64_t kMaxPartSize = 128ull * 1024 * 1024;
using QVWin32::kErrorFileNotFound;
using QVWin32::kErrorFileTooLarge;
using QVWin32::kErrorInvalidData;

// Supplies the package id and the core-properties id, which end up in part names and in
// relationship ids.
std::u16string NewGuidN()
{
    return QVCore::CGuid::NewGuid().ToString(u"N");
}

} // namespace

// Create or Open runs in the constructor body, after every member is initialised, so Open can
// already read options_ and callback_; a failure there throws out of construction.
COpc::impl::impl(std::u16string path, CertificateValidationCallback callback, bool readOnly, bool create,
                 const QVCore::CVersion& version, SOpenOptions options)
    // An existing package is only ever read: rewriting it would leave its signature stale.
    : path_(std::move(path)), readOnly_(readOnly || !create), callback_(std::move(callback)),
      options_(std::move(options))
{
    if (create)
    {
        Create(version);
    }
    else
    {
        Open();
    }
}

// Close moves archive_ out, so this is how every later call on a closed package fails; `function`
// only names the caller in the exception site.
void COpc::impl::ThrowIfClosed(const char16_t* function) const
{
    if (!archive_)
    {
        throw QVCore::CInvalidOperationException(QVCore::LoadMessage(QVCore::IDS_HANDLE_INVALID),
                                                 QV_SITE(function));
    }
}

void COpc::impl::Create(const QVCore::CVersion& version)
{
    archive_ = std::make_unique<QVCore::IO::Compression::CZipArchive>(
        path_.c_str(), QVCore::IO::Compression::ZipArchiveMode::Create);
    // The package id names the signature part and the origin relationship's id, so the origin
    // relationships written below point at the part WriteSignaturePart creates last.
    packageId_ = NewGuidN();

    // Each AddPart computes a SHA-256 digest and records the part with hasDigest set, which is
    // what puts these parts into the signature written at the end.
    AddPart(Names::ContentTypesPart, CContentTypes::WriteNewPackageDocument(), true);

    std::u16string corePropertiesId = NewGuidN();
    std::u16string corePropertiesPart =
        QVCore::CString::Format(Names::CorePropertiesPartFormat, corePropertiesId);
    AddPart(corePropertiesPart, WriteCoreProperties(version, QVCore::CDateTime::UtcNow()), true);

    AddPart(Names::PackageRelationshipsPart,
            CRelationships::Write({
                {Names::PackageRelationshipsSource, Names::CorePropertiesRelationshipType, corePropertiesPart,
                 u"R" + corePropertiesId},
                {Names::PackageRelationshipsSource, Names::OriginRelationshipType, Names::OriginPart,
                 u"R" + packageId_},
            }),
            true);
    // The origin part is empty; only its relationships part matters, holding the single signature
    // relationship that GetDigitalSignaturesPartName expects on open.
    AddPart(Names::OriginPart, {}, true);
    AddPart(Names::OriginRelationshipsPart,
            CRelationships::Write(
                {{Names::OriginPart, Names::SignatureRelationshipType,
                  QVCore::CString::Format(Names::XmlSignaturePartFormat, packageId_), u"R" + packageId_}}),
            true);

    // The relationships and content types are parsed back from the entries just added, so a
    // created package's in-memory state comes from the same parsers as an opened one.
    ReadPackageRelationships();
    BuildContentTypeMaps();
    ExtractContainerVersionFromVersionPart();
    // signingInfo_ is still empty here, so the first signature document lists every part's digest
    // except the content types part and itself, with no signing information.
    WriteSignaturePart(nullptr);
}

void COpc::impl::Open()
{
    archive_ = std::make_unique<QVCore::IO::Compression::CZipArchive>(
        path_.c_str(), QVCore::IO::Compression::ZipArchiveMode::Read);
    // Entry names are taken once; FindEntryBySuffix and the table below both work from this list.
    entryNames_ = archive_->GetEntryNames();
    ReadPackageRelationships();

    std::u16string signaturePartName = GetDigitalSignaturesPartName();
    // Taking the id from the signature part's stem makes a later WriteSignaturePart replace that
    // same part rather than add a second one.
    packageId_ = GetFileStem(signaturePartName);
    std::vector<std::uint8_t> signatureBytes = GetPartBufferFromArchive(signaturePartName);

    CSpecialPartsDigestMap specialParts;
    // Without a callback no manifest is read and specialParts stays empty, so only the signature
    // document's own references receive digests.
    if (callback_)
    {
        std::u16string manifestName = FindSignatureManifest();
        std::vector<std::uint8_t> manifest = GetPartBufferFromArchive(manifestName);
        specialParts = BuildSpecialPartsHashMapFromManifest(manifest);
        signingInfo_ =
            ValidateSecurityParts(signaturePartName, signatureBytes, manifestName, manifest, specialParts);
    }

    // Every archive entry is entered first without a digest; try_emplace keeps the first spelling
    // when two entries differ only in case.
    for (const auto& entry : entryNames_)
    {
        m_partNameToInfoMap.try_emplace(entry, PartInfo{entry, {}, {}, {}, false, IsSpecialPart(entry)});
    }
    // A listed name the archive lacks is inserted here and remembered in missingParts_; an
    // existing entry keeps its key spelling while recordedName takes the listed spelling.
    auto recordDigest =
        [&](const std::u16string& name, std::vector<std::uint8_t> digest, std::u16string algorithm)
    {
        auto [it, inserted] =
            m_partNameToInfoMap.try_emplace(name, PartInfo{name, {}, {}, {}, false, IsSpecialPart(name)});
        if (inserted)
        {
            missingParts_.insert(name);
        }
        it->second.digest = std::move(digest);
        it->second.digestAlgorithm = std::move(algorithm);
        it->second.recordedName = name;
        it->second.hasDigest = true;
    };
    for (auto& reference : ReadManifestReferences(signatureBytes))
    {
        recordDigest(reference.partName, std::move(reference.digest), std::move(reference.algorithmId));
    }
    // Special parts are recorded after the signature references, so a name listed in both ends up
    // with the manifest's digest.
    for (const auto& [name, special] : specialParts)
    {
        recordDigest(name, special.digest, special.algorithmId);
    }

    if (!options_.deferDigestCheck)
    {
        // Parts are kept only with a callback and a keepVerified predicate; deferDigestCheck skips
        // this pass entirely.
        CheckPartDigests(callback_ && options_.keepVerified ? &keptParts_ : nullptr);
    }
    BuildContentTypeMaps();
    ExtractContainerVersionFromVersionPart();
    // verified_ depends only on a callback having been given; reaching this line means none of the
    // steps above threw.
    verified_ = static_cast<bool>(callback_);
    if (verified_)
    {
        // The file identity recorded here lets ReadPart skip a second digest while the file is
        // unchanged.
        verifiedFile_ = archive_->GetFileIdentity();
    }
}

void COpc::impl::CheckPartDigests(PartBytesMap* kept) const
{
    ThrowIfClosed(u"Opc::COpc::VerifyPartDigests");
    for (const auto& [name, info] : m_partNameToInfoMap)
    {
        // A signed part that was taken out of the archive is tampering and refuses a verified
        // open (the read names the part); without verification only reading it fails.
        if (info.hasDigest && (!info.special || callback_) && (callback_ || !missingParts_.contains(name)))
        {
            std::vector<std::uint8_t> bytes = GetPartBuffer(info, true);
            if (kept != nullptr && options_.keepVerified(name))
            {
                kept->insert_or_assign(name, std::move(bytes));
            }
        }
    }
}

std::optional<std::u16string> COpc::impl::FindEntryBySuffix(std::u16string_view suffix) const
{
    // Returns the first match in archive order; ends_with compares exactly, unlike the
    // case-insensitive table.
    for (const auto& entry : entryNames_)
    {
        if (std::u16string_view(entry).ends_with(suffix))
        {
            return entry;
        }
    }
    return std::nullopt;
}

const PartInfo& COpc::impl::GetPartInfo(std::u16string_view partName) const
{
    // The empty check runs before stripping; the lookup is case-insensitive through the table's
    // comparator.
    if (partName.empty())
    {
        throw QVCore::CArgumentException(u"partName", std::nullopt, QV_SITE(u"Opc::COpc::impl::GetPartInfo"));
    }
    partName = StripLeadingSlash(partName);
    auto found = m_partNameToInfoMap.find(partName);
    if (found == m_partNameToInfoMap.end())
    {
        throw QVCore::CArgumentException(
            u"partPath", QVCore::CString::Format(u"Unable to find '%s' part in the container", partName),
            QV_SITE(u"Opc::COpc::impl::GetPartInfo"));
    }
    return found->second;
}

std::vector<std::uint8_t> COpc::impl::GetPartBufferFromArchive(std::u16string_view partName) const
{
    ThrowIfClosed(u"Opc::COpc::impl::GetPartBufferFromArchive");
    partName = StripLeadingSlash(partName);
    auto entry = archive_->GetEntry(std::u16string(partName).c_str());
    if (!entry)
    {
        throw CContainerException(
            kErrorFileNotFound,
            QVCore::CString::Format(u"Unable extract '%s' part-content from the zip archive.", partName),
            QV_SITE(u"Opc::COpc::impl::GetPartBufferFromArchive"));
    }
    // The size comes from the entry header and is checked before allocating, so a header
    // announcing more than 128 MiB (134217728 bytes) is refused without reading or allocating.
    const std::uint64_t size = entry->uncompressedSize;
    if (size > kMaxPartSize)
    {
        throw CContainerException(
            kErrorFileTooLarge,
            QVCore::CString::Format(
                u"Parts larger than 128 MB are currently not supported. Extracted size of '%s' = '%lu'.",
                partName, static_cast<std::uint32_t>(size)),
            QV_SITE(u"Opc::COpc::impl::GetPartBufferFromArchive"));
    }
    std::vector<std::uint8_t> bytes(size);
    // A zero-size entry skips the read, leaving `read` at 0 so the checks below still run.
    std::size_t read = size == 0 ? 0 : entry->stream->GreedyRead(bytes.data(), bytes.size());
    // The entry must deliver exactly the size its header announces; reading on to the end also
    // lets the archive check the entry's CRC.
    std::uint8_t extra = 0;
    if (read != size || entry->stream->Read(&extra, 1) != 0)
    {
        throw CContainerException(
            kErrorInvalidData,
            QVCore::CString::Format(u"Unable extract '%s' part-content from the zip archive.", partName),
            QV_SITE(u"Opc::COpc::impl::GetPartBufferFromArchive"));
    }
    return bytes;
}

std::vector<std::uint8_t> COpc::impl::GetPartBuffer(const PartInfo& info, bool verify) const
{
    std::vector<std::uint8_t> bytes =
        GetPartBufferFromArchive(info.recordedName.empty() ? info.partName : info.recordedName);
    // Only parts with a recorded digest are checked; an undigested part is returned unchecked even
    // when verify is true.
    if (verify && info.hasDigest && ComputeDigest(info.digestAlgorithm, bytes) != info.digest)
    {
        throw CContainerException(
            0,
            QVCore::CString::Format(
                u"Computed hash does not match precomputed hash for container part named '%s' in '%s'.",
                info.partName, path_),
            QV_SITE(u"Opc::COpc::impl::GetPartBuffer"));
    }
    return bytes;
}

std::vector<std::uint8_t> COpc::impl::ReadPart(std::u16string_view partName, bool verify) const
{
    ThrowIfClosed(u"Opc::COpc::GetPartBytes");
    const PartInfo& info = GetPartInfo(partName);
    if (verified_ && !info.hasDigest)
    {
        // A verified package vouches only for what its signature lists.
        throw CContainerException(
            0,
            QVCore::CString::Format(u"Part '%s' is not covered by the verified signature of '%s'.",
                                    info.partName, path_),
            QV_SITE(u"Opc::COpc::GetPartBytes"));
    }
    // A kept part is the copy that was checked. Any other part of a verified package is checked
    // again when its file has changed since the open (written over in place: a file put at the
    // path since is not the one read); the zip entry's CRC-32 is checked on every read.
    if (const auto kept = keptParts_.find(info.partName); kept != keptParts_.end())
    {
        // Returns a copy, so keptParts_ stays as the open left it.
        return kept->second;
    }
    if (verified_)
    {
        // For a verified package the caller's verify flag is ignored: the digest is rechecked only
        // when the file identity differs from the one recorded at open.
        return GetPartBuffer(info, archive_->GetFileIdentity() != verifiedFile_);
    }
    return GetPartBuffer(info, verify);
}

std::u16string COpc::impl::NewPartName(std::u16string_view partName, const char16_t* function) const
{
    ThrowIfClosed(function);
    std::u16string name = NormalizeNewPartName(partName);
    // The table's comparator ignores case, so adding "Doc.xml" throws when "doc.xml" exists.
    if (m_partNameToInfoMap.contains(name))
    {
        throw QVCore::CInvalidOperationException(
            QVCore::CString::Format(u"partName = '%s' already exists in container", name),
            QV_SITE(u"Opc::COpc::impl::AddPart"));
    }
    return name;
}

void COpc::impl::RecordNewPart(std::u16string name, std::vector<std::uint8_t> sha256)
{
    const bool special = IsSpecialPart(name);
    // New parts always get a SHA-256 digest under their own name, so the next WriteSignaturePart
    // lists them.
    PartInfo info{name, std::move(sha256), Names::Sha256DigestMethod, name, true, special};
    m_partNameToInfoMap.emplace(std::move(name), std::move(info));
}

void COpc::impl::AddPart(std::u16string_view partName, const std::vector<std::uint8_t>& bytes, bool compress)
{
    std::u16string name = NewPartName(partName, u"Opc::COpc::AddPart");
    // The entry is written before the part is recorded, so a failed write leaves the table
    // unchanged.
    archive_->AddEntry(name.c_str(), bytes.data(), bytes.size(), compress);
    RecordNewPart(std::move(name), ComputeDigest(Names::Sha256DigestMethod, bytes));
}

void COpc::impl::AddPart(std::u16string_view partName, QVCore::IO::CStream& source, bool compress)
{
    std::u16string name = NewPartName(partName, u"Opc::COpc::AddPart");
    QVCore::Security::Cryptography::CHashAlgorithm sha256(
        QVCore::Security::Cryptography::Sha256AlgorithmName);
    std::vector<std::uint8_t> ignored;
    // The digest is taken over the bytes as the archive consumes them, so the stream is read only
    // once.
    archive_->AddEntry(name.c_str(), source, compress,
                       [&](const std::uint8_t* data, std::size_t length)
                       { sha256.TransformBlock(ignored, data, length); });
    RecordNewPart(std::move(name), sha256.GetDigest());
}

void COpc::impl::AddFilePart(std::u16string_view partName, QVCore::IO::Compression::ZipFileSource source,
                             std::vector<std::uint8_t> sha256)
{
    std::u16string name = NewPartName(partName, u"Opc::COpc::AddFilePart");
    // The caller's digest is recorded as given; it is not recomputed from the file.
    archive_->AddFileEntry(name.c_str(), std::move(source));
    RecordNewPart(std::move(name), std::move(sha256));
}

void COpc::impl::DeletePart(std::u16string_view partName)
{
    ThrowIfClosed(u"Opc::COpc::DeletePart");
    partName = StripLeadingSlash(partName);
    auto found = m_partNameToInfoMap.find(partName);
    if (found == m_partNameToInfoMap.end())
    {
        throw QVCore::CInvalidOperationException(
            QVCore::CString::Format(u"Failed to find partName = '%s' in m_partNameToInfoMap", partName),
            QV_SITE(u"Opc::COpc::impl::DeletePart"));
    }
    // The entry is deleted by the table's stored spelling, not the caller's, which may differ in
    // case.
    archive_->DeleteEntry(found->first.c_str());
    m_partNameToInfoMap.erase(found);
}

void COpc::impl::RenamePart(std::u16string_view fromPartName, std::u16string_view toPartName, bool compress)
{
    ThrowIfClosed(u"Opc::COpc::RenamePart");
    auto found = m_partNameToInfoMap.find(StripLeadingSlash(fromPartName));
    if (found == m_partNameToInfoMap.end())
    {
        throw QVCore::CInvalidOperationException(
            QVCore::CString::Format(u"Failed to find fromPartName = '%s' in m_partNameToInfoMap of '%s'",
                                    StripLeadingSlash(fromPartName), path_),
            QV_SITE(u"Opc::COpc::impl::RenamePart"));
    }
    // The stored name is copied before AddPart and DeletePart change the table.
    std::u16string from = found->first;
    // The bytes are read without a digest check, and the new part is added before the old one is
    // deleted, so a failed add (including a name equal to the old one ignoring case) keeps the
    // original.
    AddPart(toPartName, GetPartBuffer(found->second, false), compress);
    DeletePart(from);
}

bool COpc::impl::PartExists(std::u16string_view partName) const
{
    return m_partNameToInfoMap.contains(StripLeadingSlash(partName));
}

std::u16string COpc::impl::GetContentType(std::u16string_view partName) const
{
    // Reflects the content-types part as BuildContentTypeMaps last parsed it.
    return contentTypes_.GetContentType(partName);
}

std::vector<std::u16string> COpc::impl::GetPartNames() const
{
    // Names come out in the table's case-insensitive order and include listed parts missing from
    // the archive.
    std::vector<std::u16string> names;
    names.reserve(m_partNameToInfoMap.size());
    for (const auto& [name, info] : m_partNameToInfoMap)
    {
        names.push_back(name);
    }
    return names;
}

void COpc::impl::BuildContentTypeMaps()
{
    contentTypes_ = CContentTypes::Parse(GetPartBufferFromArchive(Names::ContentTypesPart));
}

void COpc::impl::ReadPackageRelationships()
{
    // Parsed into a local first, so a failed parse leaves relationships_ untouched.
    CRelationships relationships;
    relationships.Read(GetPartBufferFromArchive(Names::PackageRelationshipsPart),
                       Names::PackageRelationshipsSource);
    relationships_ = std::move(relationships);
}

std::u16string COpc::impl::GetDigitalSignaturesPartName() const
{
    auto single = [this](const std::vector<COpcRelationship>& found, const char16_t* type)
    {
        // Zero or several relationships of a type both throw, so the package must have exactly one
        // origin relationship and the origin exactly one signature relationship.
        if (found.size() != 1)
        {
            throw CContainerException(
                0,
                QVCore::CString::Format(u"Unexpected number '%d' of relationships '%s' in '%s'",
                                        static_cast<std::int32_t>(found.size()), type, path_),
                QV_SITE(u"Opc::COpc::impl::GetDigitalSignaturesPartName"));
        }
        return found.front();
    };
    COpcRelationship origin =
        single(relationships_.GetByType(Names::OriginRelationshipType), Names::OriginRelationshipType);
    CRelationships originRelationships;
    originRelationships.Read(GetPartBufferFromArchive(RelationshipsPartName(origin.target)), origin.target);
    return single(originRelationships.GetByType(Names::SignatureRelationshipType),
                  Names::SignatureRelationshipType)
        .target;
}

void COpc::impl::WriteSignaturePart(const CSigningInfo* signingInfo)
{
    ThrowIfClosed(u"Opc::COpc::WriteSignaturePart");
    // A null argument keeps the signing information already held.
    if (signingInfo != nullptr)
    {
        signingInfo_ = *signingInfo;
    }
    std::u16string signaturePart = QVCore::CString::Format(Names::XmlSignaturePartFormat, packageId_);
    std::vector<CManifestReference> references;
    for (const auto& [name, info] : m_partNameToInfoMap)
    {
        // The signature part cannot hold its own digest: a listed one would be the stale digest of
        // the document being replaced.
        if (info.hasDigest && QVCore::CompareOrdinalIgnoreCase(name, Names::ContentTypesPart) != 0 &&
            QVCore::CompareOrdinalIgnoreCase(name, signaturePart) != 0)
        {
            references.push_back({name, GetContentType(name), info.digestAlgorithm, info.digest});
        }
    }
    std::vector<std::uint8_t> document =
        WriteXmlSignature(signingInfo_ ? &*signingInfo_ : nullptr, references);
    // The old part is deleted first because NewPartName refuses a name already present.
    if (PartExists(signaturePart))
    {
        DeletePart(signaturePart);
    }
    AddPart(signaturePart, document, true);
}

void COpc::impl::Close()
{
    if (!archive_)
    {
        return;
    }
    // Release the archive whatever happens, so that a failed write is not retried from a destructor.
    std::unique_ptr<QVCore::IO::Compression::CZipArchive> archive = std::move(archive_);
    keptParts_.clear();
    if (!readOnly_)
    {
        // Opened packages are always read-only, so only a created package that was not marked
        // read-only is committed.
        archive->Commit();
    }
}

} // namespace Opc
