// The reference deployer core's whole judgement of a patch file, as the core makes it: the file
// opened and read from disk, its layout and certificate table, the PKCS #7 signature and its digest,
// the signer's chain, and the vendor rule with its listed names. The input is a rule and a file:
//
//   byte 0      the rule: bit 7 clear gives AllOsTrusted (bit 0 clear) or SpecificList (bit 0 set);
//               bit 7 set gives the remaining bits as the rule's number, known or not
//   bytes 1-2   n, little-endian, then n bytes of listed names, UTF-8, one a line: "S:" a subject,
//               "I:" an issuer (other lines are dropped)
//   the rest    the patch file
//
// The seeds are signed by vendors under the test root below, which the target trusts, so that
// mutations reach the chain and the rule as well as the parsers. They were made from the output of
// tools/QVDeployerCore/make-signed-samples.sh (its a-signed.exe, a-sha1.exe, i-signed.exe,
// a-signed.cab, b-signed.cab behind a head each); new seeds from a new run need that run's ca-a.pem
// here. Every input must end in a verdict
// with a reason; an acceptable verdict must hold up when checked again by other means.

#include "AuthenticodeSignature.h"
#include "FuzzSupport.h"
#include "QVCore/IO/CMemoryStream.h"
#include "VendorRule.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace
{

using namespace QVDeployerCore;

// "CN=QV Test Root a, O=QV Test", the root the seeds' vendors chain to (valid until 2036).
constexpr const char* kTrustedRoot = "-----BEGIN CERTIFICATE-----\n"
                                     "MIIDRzCCAi+gAwIBAgIUGlxs7MdK9z0p9yu+VOpnnhdUBHMwDQYJKoZIhvcNAQEL\n"
                                     "BQAwKzEXMBUGA1UEAwwOUVYgVGVzdCBSb290IGExEDAOBgNVBAoMB1FWIFRlc3Qw\n"
                                     "HhcNMjYxMjEzMTcwNTE3WhcNMzYxMjEwMTcwNTE3WjArMRcwFQYDVQQDDA5RViBU\n"
                                     "ZXN0IFJvb3QgYTEQMA4GA1UECgwHUVYgVGVzdDCCASIwDQYJKoZIhvcNAQEBBQAD\n"
                                     "ggEPADCCAQoCggEBANb+QoEPgiyRY9gjy9fv9zyWhP3QwgP9zzSZ8pZES2yEiZUQ\n"
                                     "z4l1gqSmxIEXOC1jGHk0Wk48O8ZC7Wd2zWL70O12chbhLrAjQv8Kfqg5V4d2sypZ\n"
                                     "BDfKM4HBSy+vWLW/y5HgqtulhKnrfZjj7ilNObaxky6bLmf0ybxAf+z/f32Sfhr7\n"
                                     "xpX52UdKQa/KgKCHkApVBPB5Jy+w6spUr4A9kP2Kwk5SXGh8DJJ0w455M8iqOzMg\n"
                                     "yo9BNMZLApKd0xEXdNO4qCjC51AF5xod1rG1OYbm4xPEDpwE3w1I6mKXCp1j8Rw3\n"
                                     "9Ji2zogRL0se5drcG8+HU8MXVX98STHrHRMX+jUCAwEAAaNjMGEwHQYDVR0OBBYE\n"
                                     "FGgHt8UvKKx59rZJ9rzIOT5P6XnkMB8GA1UdIwQYMBaAFGgHt8UvKKx59rZJ9rzI\n"
                                     "OT5P6XnkMA8GA1UdEwEB/wQFMAMBAf8wDgYDVR0PAQH/BAQDAgEGMA0GCSqGSIb3\n"
                                     "DQEBCwUAA4IBAQAhXPRTqEYDD+2MMRZGoVsipOxBw3XNJig6OlUu2roTKjA305Se\n"
                                     "ZRibqOqgyTKQCL2/oaAykj2V/S6QK6x8I0E2Y3CCtAAcPIHK6HXbRAcTxCjBknxH\n"
                                     "tZMf+3G05qun3VlozCGh9GlICp9C0iDP3eACnMhxLzzN58oUP4vqfkKpMYSto6Fg\n"
                                     "uVNn29tGE0vUvsJnmNAmQh2EXxacjli//HTXieya4syzsO455lfJaAYPnE+5KNrs\n"
                                     "5/80JeBO4w6athvUsj99T/7PqqK+3nTqt2tOfQiqBUDuwXzaqGMqfVpXZzfCrBPd\n"
                                     "W1nLxDv2I6dgb1NKptLB7vlWSaP84e42zzen\n"
                                     "-----END CERTIFICATE-----\n";

struct FuzzInput
{
    VendorRule rule;
    std::span<const std::uint8_t> file;
};

FuzzInput Split(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input;
    if (size < 3)
    {
        input.file = {data, size};
        return input;
    }
    const std::uint8_t rule = data[0];
    input.rule.rule = (rule & 0x80) != 0 ? static_cast<VendorRule::ERule>(rule & 0x7F)
                      : (rule & 1) != 0  ? VendorRule::SpecificList
                                         : VendorRule::AllOsTrusted;
    const std::size_t length = std::min<std::size_t>(data[1] | (data[2] << 8), size - 3);
    const std::string_view names(reinterpret_cast<const char*>(data + 3), length);
    for (std::size_t start = 0; start < names.size();)
    {
        const std::size_t end = std::min(names.find('\n', start), names.size());
        const std::string_view line = names.substr(start, end - start);
        if (line.size() >= 2 && (line.starts_with("S:") || line.starts_with("I:")))
        {
            (line[0] == 'S' ? input.rule.subjects : input.rule.issuers)
                .push_back(QVCore::CString::FromUtf8Lenient(line.substr(2)));
        }
        start = end + 1;
    }
    input.file = {data + 3 + length, size - 3 - length};
    return input;
}

bool AnyListed(const std::vector<std::u16string>& list, const X509_NAME* name)
{
    return list.empty() ||
           std::any_of(list.begin(), list.end(),
                       [&](const std::u16string& listed) { return ListedNameMatches(listed, *name); });
}

const X509_NAME& RootName()
{
    static X509* root = []
    {
        BIO* bio = BIO_new_mem_buf(kTrustedRoot, -1);
        X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        QVFuzz::Require(certificate != nullptr, "the trusted root reads");
        return certificate;
    }();
    return *X509_get_subject_name(root);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static const QVFuzz::CScratchFolder roots;
    const std::string_view pem(kTrustedRoot);
    setenv("QV_TRUSTED_ROOTS",
           roots.Write("roots.pem", reinterpret_cast<const std::uint8_t*>(pem.data()), pem.size()).c_str(),
           1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QVFuzz::CScratchFolder scratch;
    const FuzzInput input = Split(data, size);
    // The listed names are read whatever becomes of the file.
    for (const auto* list : {&input.rule.subjects, &input.rule.issuers})
    {
        for (const std::u16string& listed : *list)
        {
            ListedNameMatches(listed, RootName());
        }
    }

    const std::u16string path = QVCore::CString::ToWideChar(
        scratch.Write("patch.exe", input.file.data(), input.file.size()).string());
    Verdict verdict;
    // A regular file on the scratch folder always opens and reads: no error is expected.
    try
    {
        verdict = JudgePatchFile(path, input.rule);
    }
    catch (const QVCore::CException& e)
    {
        QVFuzz::RequireMessage(e, false);
    }
    QVFuzz::Require(!verdict.reason.empty(), "every verdict has a reason");
    if (!verdict.acceptable)
    {
        return 0;
    }

    // An acceptable file read again from memory: intact, and its signer listed when the rule lists.
    QVCore::IO::CReadOnlyRefMemoryStream stream(input.file.data(), input.file.size());
    const AuthenticodeSignature signature = ReadAuthenticodeSignature(stream);
    QVFuzz::Require(signature.intact && signature.signer.has_value(),
                    "an acceptable file has an intact signature");
    QVFuzz::Require(input.rule.rule == VendorRule::AllOsTrusted ||
                        input.rule.rule == VendorRule::SpecificList,
                    "only a known rule accepts");
    if (input.rule.rule == VendorRule::SpecificList)
    {
        X509* signer = signature.signer->GetContext();
        QVFuzz::Require(AnyListed(input.rule.subjects, X509_get_subject_name(signer)),
                        "the subject is listed");
        QVFuzz::Require(AnyListed(input.rule.issuers, X509_get_issuer_name(signer)), "the issuer is listed");
    }
    return 0;
}
