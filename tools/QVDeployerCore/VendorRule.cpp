#include "VendorRule.h"

#include "QVCore/CException.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CFileStream.h"
#include "QVCore/Security/Cryptography/CX509Chain.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>

namespace QVDeployerCore
{

namespace
{

using QVCore::CString;
using QVCore::Security::Cryptography::CX509Certificate;
using QVCore::Security::Cryptography::CX509Chain;

std::u16string CommonName(const X509_NAME* name)
{
    const int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0)
    {
        return {};
    }
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
    if (length < 0)
    {
        return {};
    }
    std::u16string text = CString::FromUtf8Lenient(std::string_view(reinterpret_cast<char*>(utf8), length));
    OPENSSL_free(utf8);
    return text;
}

bool Listed(const std::vector<std::u16string>& list, const std::u16string& distinguishedName,
            const std::u16string& commonName)
{
    return list.empty() || std::any_of(list.begin(), list.end(),
                                       [&](const std::u16string& value) {
                                           return value == distinguishedName ||
                                                  (!commonName.empty() && value == commonName);
                                       });
}

bool MeantForCodeSigning(const CX509Certificate& signer)
{
    X509* certificate = signer.GetContext();
    X509_check_purpose(certificate, -1, 0); // computes the cached extension flags
    return (X509_get_extension_flags(certificate) & EXFLAG_XKUSAGE) == 0 ||
           (X509_get_extended_key_usage(certificate) & XKU_CODE_SIGN) != 0;
}

std::string Utf8(const std::u16string& text)
{
    return CString::ToMultiByte(text);
}

} // namespace

Verdict JudgeSignature(const AuthenticodeSignature& signature, const VendorRule& rule)
{
    if (!signature.intact || !signature.signer)
    {
        return {false, signature.failure.empty() ? "no intact signature" : signature.failure};
    }
    const CX509Certificate& signer = *signature.signer;
    const std::u16string subject = signer.GetSubjectName();
    if (!MeantForCodeSigning(signer))
    {
        return {false, "signer '" + Utf8(subject) + "' is not meant for code signing"};
    }
    CX509Chain chain = CX509Chain::TrustingRoots(signature.carried);
    if (!chain.Build(signer))
    {
        return {false, "signer '" + Utf8(subject) + "' does not chain to a trusted root"};
    }
    if (rule.rule != VendorRule::AllOsTrusted && rule.rule != VendorRule::SpecificList)
    {
        return {false, "unknown vendor rule " + std::to_string(rule.rule)};
    }
    if (rule.rule == VendorRule::SpecificList)
    {
        if (!Listed(rule.subjects, subject, CommonName(X509_get_subject_name(signer.GetContext()))))
        {
            return {false, "signer '" + Utf8(subject) + "' is not among the vendor's subjects"};
        }
        const std::u16string issuer = signer.GetIssuerName();
        if (!Listed(rule.issuers, issuer, CommonName(X509_get_issuer_name(signer.GetContext()))))
        {
            return {false, "issuer '" + Utf8(issuer) + "' is not among the vendor's issuers"};
        }
    }
    return {true, "signed by '" + Utf8(subject) + "'"};
}

Verdict JudgePatchFile(const std::u16string& path, const VendorRule& rule)
{
    try
    {
        QVCore::IO::CFileStream file(path.c_str(), QVWin32::GENERIC_READ, QVWin32::FILE_SHARE_READ, nullptr,
                                     QVWin32::OPEN_EXISTING, QVWin32::FILE_FLAG_SEQUENTIAL_SCAN);
        return JudgeSignature(ReadAuthenticodeSignature(file), rule);
    }
    catch (const QVCore::CException& error)
    {
        return {false, "cannot read the file: " + Utf8(error.GetMessage())};
    }
}

} // namespace QVDeployerCore
