/*
 * Checks the Authenticode signature of a portable executable or cabinet, without making any trust
 * decision. ReadAuthenticodeSignature reads the file head to find the layout and strips the
 * certificate table entry for executables. It then parses the PKCS #7 SignedData, takes the signed
 * digest from the SpcIndirectDataContent, recomputes the file digest over the layout's ranges, and
 * verifies the signer's signature over the indirect data. Each defect becomes a result whose
 * failure names it, and Failed clears the OpenSSL error queue so no stale error reaches later
 * calls.
 */
#include "AuthenticodeSignature.h"

#include "QVCore/Security/Cryptography/OpenSslHandles.h"
#include "SignedFileLayout.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>

#include <algorithm>
#include <cstring>

namespace QVDeployerCore
{

namespace
{

using namespace QVCore::Security::Cryptography;
using namespace QVCore::Security::Cryptography::Internal;

using CPkcs7Ptr = TOpenSslPtr<PKCS7, PKCS7_free>;
using CX509SigPtr = TOpenSslPtr<X509_SIG, X509_SIG_free>;

inline void FreeSignerStack(STACK_OF(X509) * stack) noexcept
{
    sk_X509_free(stack); // the certificates belong to the message
}
using CSignerStackPtr = TOpenSslPtr<STACK_OF(X509), FreeSignerStack>;

// SPC_INDIRECT_DATA_OBJID
constexpr const char* kIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";
// A certificate table larger than this is not a signature but an attempt to exhaust memory.
constexpr std::uint64_t kMaxSignatureSize = 16 * 1024 * 1024;
// Digests are computed in chunks of this size, so a large file never has to fit in memory.
constexpr std::size_t kDigestChunk = 1024 * 1024;

AuthenticodeSignature Failed(std::string reason)
{
    ERR_clear_error();
    AuthenticodeSignature result;
    result.failure = std::move(reason);
    return result;
}

// Returns fewer bytes than asked for when the file ends early; callers judge the short result. A
// zero length returns without seeking.
std::vector<std::uint8_t> ReadRange(QVCore::IO::CStream& file, std::uint64_t offset, std::uint64_t length)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (bytes.empty())
    {
        return bytes;
    }
    file.Seek(static_cast<std::int64_t>(offset), QVCore::IO::SeekBegin);
    bytes.resize(file.GreedyRead(bytes.data(), bytes.size()));
    return bytes;
}

// One DER element header: where its content starts and how long it is. False on anything but a
// definite-length constructed SEQUENCE within the bounds.
bool EnterSequence(const unsigned char*& cursor, long available, long& contentLength)
{
    int tag = 0;
    int tagClass = 0;
    const unsigned char* start = cursor;
    // ASN1_get_object sets 0x80 on a parse error and adds 1 for an indefinite length. Requiring
    // exactly V_ASN1_CONSTRUCTED therefore rejects both cases, as well as primitive elements. The
    // last test keeps the content inside available.
    const int flags = ASN1_get_object(&cursor, &contentLength, &tag, &tagClass, available);
    if ((flags & 0x80) != 0 || flags != V_ASN1_CONSTRUCTED || tag != V_ASN1_SEQUENCE ||
        tagClass != V_ASN1_UNIVERSAL || contentLength > available - (cursor - start))
    {
        return false;
    }
    return true;
}

// Holds the signed digest as the indirect data states it, plus a pointer into the message's own
// bytes. content is only valid while the PKCS7 it came from is alive.
struct SignedDigest
{
    const EVP_MD* algorithm = nullptr;
    std::vector<std::uint8_t> value;
    // The SpcIndirectDataContent without its SEQUENCE header: what the signer's digest covers.
    const unsigned char* content = nullptr;
    long contentLength = 0;
};

// SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue, messageDigest DigestInfo }
std::string ReadSignedDigest(const PKCS7* message, SignedDigest& digest)
{
    const PKCS7* contents = message->d.sign->contents;
    char oid[64] = {};
    if (contents == nullptr || contents->type == nullptr ||
        OBJ_obj2txt(oid, sizeof(oid), contents->type, 1) <= 0 || std::strcmp(oid, kIndirectDataOid) != 0)
    {
        return "signed content is not Authenticode indirect data";
    }
    const ASN1_TYPE* other = contents->d.other;
    if (other == nullptr || other->type != V_ASN1_SEQUENCE || other->value.sequence == nullptr)
    {
        return "malformed indirect data";
    }
    // These bytes include the sequence's own header, so EnterSequence steps over it and leaves
    // cursor at the first element.
    const unsigned char* cursor = other->value.sequence->data;
    long length = 0;
    if (!EnterSequence(cursor, other->value.sequence->length, length))
    {
        return "malformed indirect data";
    }
    digest.content = cursor;
    digest.contentLength = length;

    const unsigned char* element = cursor;
    long elementLength = 0;
    // The first element, SpcAttributeTypeAndOptionalValue, is only skipped; its header's length
    // moves element on to the DigestInfo.
    if (!EnterSequence(element, length, elementLength))
    {
        return "malformed indirect data";
    }
    element += elementLength;
    // Within length: the element was found inside the sequence.
    const long remaining = length - static_cast<long>(element - cursor);
    // DigestInfo has the same shape as X509_SIG, an algorithm identifier followed by an octet
    // string, so OpenSSL's X509_SIG parser can read it.
    CX509SigPtr digestInfo(d2i_X509_SIG(nullptr, &element, remaining));
    if (!digestInfo)
    {
        return "malformed digest in indirect data";
    }
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* value = nullptr;
    X509_SIG_get0(digestInfo.get(), &algorithm, &value);
    const ASN1_OBJECT* algorithmOid = nullptr;
    X509_ALGOR_get0(&algorithmOid, nullptr, nullptr, algorithm);
    // If OpenSSL has no digest for the named algorithm, the check ends here, before the file is
    // read.
    digest.algorithm = EVP_get_digestbynid(OBJ_obj2nid(algorithmOid));
    if (digest.algorithm == nullptr)
    {
        return "unsupported digest algorithm";
    }
    digest.value.assign(value->data, value->data + value->length);
    return {};
}

// Hashes the given ranges, in order, into one digest, reading each range in chunks. A short read
// or any OpenSSL failure returns an empty vector instead of a digest.
std::vector<std::uint8_t> DigestRanges(QVCore::IO::CStream& file, const std::vector<ByteRange>& ranges,
                                       const EVP_MD* algorithm)
{
    CDigestContextPtr context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1)
    {
        return {};
    }
    std::vector<std::uint8_t> buffer(kDigestChunk);
    for (const ByteRange& range : ranges)
    {
        file.Seek(static_cast<std::int64_t>(range.offset), QVCore::IO::SeekBegin);
        std::uint64_t left = range.length;
        while (left > 0)
        {
            const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
            const std::size_t read = file.GreedyRead(buffer.data(), wanted);
            if (read != wanted || EVP_DigestUpdate(context.get(), buffer.data(), read) != 1)
            {
                return {};
            }
            left -= read;
        }
    }
    std::vector<std::uint8_t> value(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), value.data(), &size) != 1)
    {
        return {};
    }
    value.resize(size);
    return value;
}

} // namespace

AuthenticodeSignature ReadAuthenticodeSignature(QVCore::IO::CStream& file)
{
    const std::uint64_t fileSize = file.GetLength();
    // Only the prefix the layout parser needs is read; a file shorter than that prefix is read
    // whole.
    const std::vector<std::uint8_t> head =
        ReadRange(file, 0, std::min<std::uint64_t>(fileSize, kLayoutPrefixSize));
    LayoutResult parsed = ParseSignedFile(head, fileSize);
    if (!parsed.failure.empty())
    {
        return Failed(parsed.failure);
    }
    const SignedFileLayout& layout = parsed.layout;
    if (layout.format == ESignedFileFormat::PortableExecutable)
    {
        WinCertificateHeader entry;
        // For executables, the certificate entry header at the table's start is checked against
        // the table length before the whole table is read.
        WinCertificateHeader::Read(ReadRange(file, layout.signature.offset, WinCertificateHeader::kSize),
                                   entry);
        if (std::string refused = CheckCertificateTable(entry, layout.signature.length); !refused.empty())
        {
            return Failed(refused);
        }
    }
    // This runs after the header check, so an executable's own table error is reported first. The
    // cap bounds the single allocation below.
    if (layout.signature.length > kMaxSignatureSize)
    {
        return Failed("signature too large");
    }
    std::vector<std::uint8_t> blob = ReadRange(file, layout.signature.offset, layout.signature.length);
    std::span<const std::uint8_t> der(blob);
    if (layout.format == ESignedFileFormat::PortableExecutable)
    {
        // The entry's own header was checked above; its padding up to the table's end is zeros.
        WinCertificateHeader entry;
        WinCertificateHeader::Read(der, entry);
        if (std::string refused = CheckPadding(der.subspan(entry.length)); !refused.empty())
        {
            return Failed("certificate table: " + refused);
        }
        // Keeps only the entry's certificate bytes: an entry length of kSize plus 4000 leaves 4000
        // bytes of DER.
        der = der.subspan(WinCertificateHeader::kSize, entry.length - WinCertificateHeader::kSize);
    }

    const unsigned char* cursor = der.data();
    // d2i_PKCS7 advances cursor past the bytes it parsed, and the padding check below starts from
    // there.
    CPkcs7Ptr message(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size())));
    if (!message || !PKCS7_type_is_signed(message.get()) || message->d.sign == nullptr)
    {
        return Failed("signature is not a PKCS #7 SignedData");
    }
    if (std::string refused = CheckPadding(der.subspan(static_cast<std::size_t>(cursor - der.data())));
        !refused.empty())
    {
        return Failed(refused);
    }
    // A message with no signer or with several signers is refused before any file digest is
    // computed.
    if (sk_PKCS7_SIGNER_INFO_num(PKCS7_get_signer_info(message.get())) != 1)
    {
        return Failed("signature must have exactly one signer");
    }
    SignedDigest signedDigest;
    std::string failure = ReadSignedDigest(message.get(), signedDigest);
    if (!failure.empty())
    {
        return Failed(failure);
    }
    // Recomputes the file digest with the algorithm the signature names and compares it byte for
    // byte with the signed value.
    if (DigestRanges(file, layout.digestRanges, signedDigest.algorithm) != signedDigest.value)
    {
        return Failed("file digest does not match the signed digest");
    }

    // The signer's signature over the indirect data; trust is decided by the caller.
    CX509StorePtr noTrust(X509_STORE_new());
    // The content goes in behind a null filter: PKCS7_verify copies a bare memory BIO into one of its
    // own and loses that copy when it fails early (OpenSSL 3.0).
    CBioPtr content(BIO_new(BIO_f_null()));
    BIO* bytes = BIO_new_mem_buf(signedDigest.content, static_cast<int>(signedDigest.contentLength));
    if (content && bytes)
    {
        // BIO_push chains the memory BIO behind the null filter, so content becomes the head of
        // the chain that PKCS7_verify reads.
        BIO_push(content.get(), bytes);
    }
    else
    {
        // If either allocation failed, the memory BIO is released on its own and content is reset,
        // so the check below reports a failed verification.
        BIO_free(bytes);
        content.reset();
    }
    // An empty store combined with PKCS7_NOVERIFY skips chain building, so only the signature over
    // the indirect data is tested.
    if (!noTrust || !content ||
        PKCS7_verify(message.get(), nullptr, noTrust.get(), content.get(), nullptr, PKCS7_NOVERIFY) != 1)
    {
        return Failed("signer's signature does not verify");
    }
    // The returned stack holds certificates owned by message, which is why FreeSignerStack frees
    // only the stack itself.
    CSignerStackPtr signers(PKCS7_get0_signers(message.get(), nullptr, 0));
    if (!signers || sk_X509_num(signers.get()) != 1)
    {
        return Failed("signer certificate not found");
    }

    AuthenticodeSignature result;
    result.intact = true;
    result.signer.emplace(sk_X509_value(signers.get(), 0));
    // Every certificate embedded in the SignedData is returned, in stored order, for the caller's
    // chain building.
    if (STACK_OF(X509)* certificates = message->d.sign->cert)
    {
        for (int i = 0; i < sk_X509_num(certificates); ++i)
        {
            result.carried.emplace_back(sk_X509_value(certificates, i));
        }
    }
    // The queue is cleared on success just as Failed clears it on failure, so no queued OpenSSL
    // error outlives the call.
    ERR_clear_error();
    return result;
}

} // namespace QVDeployerCore
