#pragma once

#include "Opc/CContentTypes.h"
#include "Opc/COpc.h"
#include "Opc/CRelationships.h"
#include "Opc/SignatureXml.h"

#include "QVCore/IO/Compression/CZipArchive.h"
#include "QVCore/IO/FileIdentity.h"
#include "QVCore/OrdinalIgnoreCase.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Opc
{

// What the package knows about one part.
struct PartInfo
{
    std::u16string partName;
    std::vector<std::uint8_t> digest;
    // The XML-Signature or XML-Encryption identifier of the digest algorithm.
    std::u16string digestAlgorithm;
    // The name the digest was recorded under; the part is read by it when not empty.
    std::u16string recordedName;
    bool hasDigest = false;
    bool special = false;
};

class COpc::impl
{
public:
    impl(std::u16string path, CertificateValidationCallback callback, bool readOnly, bool create,
         const QVCore::CVersion& version, SOpenOptions options);

    std::vector<std::uint8_t> ReadPart(std::u16string_view partName, bool verify) const;
    using PartBytesMap = std::map<std::u16string, std::vector<std::uint8_t>, QVCore::COrdinalIgnoreCaseLess>;
    // Reads every listed part and checks its digest; the parts the options name go into kept.
    void CheckPartDigests(PartBytesMap* kept) const;
    void AddPart(std::u16string_view partName, const std::vector<std::uint8_t>& bytes, bool compress);
    void AddPart(std::u16string_view partName, QVCore::IO::CStream& source, bool compress);
    void AddFilePart(std::u16string_view partName, QVCore::IO::Compression::ZipFileSource source,
                     std::vector<std::uint8_t> sha256);
    void DeletePart(std::u16string_view partName);
    void RenamePart(std::u16string_view fromPartName, std::u16string_view toPartName, bool compress);
    bool PartExists(std::u16string_view partName) const;
    std::u16string GetContentType(std::u16string_view partName) const;
    std::vector<std::u16string> GetPartNames() const;

    const PartInfo& GetPartInfo(std::u16string_view partName) const;
    std::vector<std::uint8_t> GetPartBuffer(const PartInfo& info, bool verify) const;
    std::vector<std::uint8_t> GetPartBufferFromArchive(std::u16string_view partName) const;

    void BuildContentTypeMaps();
    void ReadPackageRelationships();
    std::u16string GetDigitalSignaturesPartName() const;
    CSigningInfo GetPackageSigningInfo(const std::vector<std::uint8_t>& signatureBytes, bool validate) const;
    CSpecialPartsDigestMap
    BuildSpecialPartsHashMapFromManifest(const std::vector<std::uint8_t>& manifest) const;
    CSigningInfo ValidateSecurityParts(const std::u16string& signaturePartName,
                                       const std::vector<std::uint8_t>& signatureBytes,
                                       const std::u16string& manifestName,
                                       const std::vector<std::uint8_t>& manifest,
                                       const CSpecialPartsDigestMap& specialParts) const;
    void ValidatePkcs7Signature(const std::vector<std::uint8_t>& manifest, const std::u16string& p7sName,
                                const CSigningInfo& signingInfo) const;
    void ValidateBinSignature(const std::vector<std::uint8_t>& manifest, const std::u16string& binName,
                              const CSigningInfo& signingInfo) const;
    void ExtractContainerVersionFromVersionPart();

    void WriteSignaturePart(const CSigningInfo* signingInfo);
    void Close();

    const std::u16string& Path() const { return path_; }
    const QVCore::CVersion& ContainerVersion() const { return containerVersion_; }
    const QVCore::CDateTime& ContainerDate() const { return containerDate_; }

private:
    void Create(const QVCore::CVersion& version);
    void Open();
    void ThrowIfClosed(const char16_t* function) const;
    // The stored name of a part about to be added; refuses a name already present.
    std::u16string NewPartName(std::u16string_view partName, const char16_t* function) const;
    void RecordNewPart(std::u16string name, std::vector<std::uint8_t> sha256);
    std::optional<std::u16string> FindEntryBySuffix(std::u16string_view suffix) const;
    std::u16string FindSignatureManifest() const;
    [[noreturn]] void ThrowNotProperlySigned(const char16_t* function) const;

    std::u16string path_;
    std::unique_ptr<QVCore::IO::Compression::CZipArchive> archive_;
    bool readOnly_;
    CertificateValidationCallback callback_;
    std::vector<std::u16string> entryNames_;
    // Set once a package opened with a callback has passed every check.
    bool verified_ = false;
    std::u16string packageId_;
    std::map<std::u16string, PartInfo, QVCore::COrdinalIgnoreCaseLess> m_partNameToInfoMap;
    SOpenOptions options_;
    // The archive file as the verified open checked it; a read of a part from the unchanged file
    // needs no second digest.
    QVCore::IO::FileIdentity verifiedFile_;
    // Listed parts that the archive does not hold: they stay listed, so that reading one fails.
    std::set<std::u16string, QVCore::COrdinalIgnoreCaseLess> missingParts_;
    // Parts the verified open kept as it checked them; not changed after the open.
    PartBytesMap keptParts_;
    CContentTypes contentTypes_;
    CRelationships relationships_;
    std::optional<CSigningInfo> signingInfo_;
    QVCore::CVersion containerVersion_{0, 0};
    QVCore::CDateTime containerDate_;
};

} // namespace Opc
