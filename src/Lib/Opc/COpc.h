#pragma once

#include "QVCore/CDateTime.h"
#include "QVCore/CVersion.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QVCore::Security::Cryptography
{
class CX509Certificate;
}

namespace QVCore::IO
{
class CStream;
}

namespace QVCore::IO::Compression
{
struct ZipFileSource;
}

namespace Opc
{

// Decides whether the certificate that signed a package is acceptable.
using CertificateValidationCallback =
    std::function<bool(const QVCore::Security::Cryptography::CX509Certificate& certificate)>;

// Picks parts by name.
using PartNamePredicate = std::function<bool(std::u16string_view partName)>;

// How an existing package is opened. Every part the signature part lists is read and its digest
// checked once by the open, unless the check is deferred.
struct SOpenOptions
{
    // The open checks no part's digest; VerifyPartDigests() does it later. For an open that only
    // looks at who signed the package, before the package is opened again verified.
    bool deferDigestCheck = false;
    // A verified open keeps in memory the bytes of the parts this names, as it checked them, and
    // hands those out when they are read later: a part the caller reads again (a large one) is
    // then neither inflated nor hashed a second time.
    PartNamePredicate keepVerified;
};

// What the XML signature part says about its signer.
struct CSigningInfo
{
    std::shared_ptr<const QVCore::Security::Cryptography::CX509Certificate> certificate;
    // "SHA1" or "SHA256".
    std::u16string digestAlgorithm;
    bool present = false;
};

// An OPC package over a zip archive: parts with recorded digests, content types, relationships,
// core properties and the XML signature part that lists every part's digest.
//
// A created package is written only by Close(); destroying it without Close() leaves the archive
// file unwritten. A package opened with a certificate-validation callback refuses to hand out a
// part that no verified digest covers.
class COpc
{
public:
    class impl;

    // Opens `path` (create = false) or creates it (create = true, readOnly = false), writing
    // `version` into the core properties of a new package. An opened package is read-only
    // whatever readOnly says: adding, deleting or renaming parts raises, and Close writes nothing.
    COpc(std::u16string path, CertificateValidationCallback callback, bool readOnly, bool create,
         const QVCore::CVersion& version = QVCore::CVersion(0, 0, 0, 0), SOpenOptions options = {});
    COpc(const COpc&) = delete;
    COpc& operator=(const COpc&) = delete;
    virtual ~COpc();

    // The digest check an open deferred: every listed part is read and its digest compared.
    void VerifyPartDigests() const;

    virtual std::vector<std::uint8_t> GetPartBytes(std::u16string_view partName, bool verify);
    virtual void AddPart(std::u16string_view partName, const std::vector<std::uint8_t>& bytes, bool compress);
    // A part read from source to its end now, compressed when asked; its digest is taken in the
    // same pass, so a large part is read once and never held in memory.
    void AddPart(std::u16string_view partName, QVCore::IO::CStream& source, bool compress);
    // A stored part whose bytes stay in a file until Close (CZipArchive::AddFileEntry). sha256 is
    // the SHA-256 of those bytes, taken by the caller in the pass that took their CRC-32.
    void AddFilePart(std::u16string_view partName, QVCore::IO::Compression::ZipFileSource source,
                     std::vector<std::uint8_t> sha256);
    virtual void DeletePart(std::u16string_view partName);
    virtual void RenamePart(std::u16string_view fromPartName, std::u16string_view toPartName, bool compress);

    bool PartExists(std::u16string_view partName) const;
    std::u16string GetContentType(std::u16string_view partName) const;

    // The names of all parts, in case-insensitive name order.
    std::vector<std::u16string> GetPartNames() const;

    // Rewrites the XML signature part so that its manifest covers every part. With signing
    // information, its certificate and digest method are written as well.
    void WriteSignaturePart();
    void WriteSignaturePart(const CSigningInfo& signingInfo);

    // The XML signature part's name and what it says about the signer.
    std::u16string GetDigitalSignaturesPartName() const;
    CSigningInfo GetPackageSigningInfo() const;

    // Container version and date from the core-properties part; 0.0 and no date when the package
    // has none.
    const QVCore::CVersion& GetContainerVersion() const;
    const QVCore::CDateTime& GetContainerDate() const;

    const std::u16string& GetPath() const;

    // Writes the archive of a created package; the failure of the write is reported here. A
    // read-only package is closed without writing.
    void Close();

    impl& Impl() { return *impl_; }
    const impl& Impl() const { return *impl_; }

private:
    std::unique_ptr<impl> impl_;
};

} // namespace Opc
