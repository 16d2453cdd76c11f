/*
 * Decides whether a patch file's Authenticode signature satisfies a vendor rule, reading
 * certificate names and extensions through OpenSSL. JudgePatchFile refuses anything but a regular
 * file, then reads the signature and hands it to JudgeSignature. JudgeSignature checks, in turn,
 * that the signature is intact, that the signer's usages allow code signing, that it chains to a
 * trusted root and, for a specific-list rule, that subject and issuer are listed.
 * ListedNameMatches compares a listed name either by common name alone or attribute by attribute,
 * through SameAttributes, TypeNames and EntryValue.
 */
#include "VendorRule.h"

#include "CPatchFile.h"
#include "DistinguishedNameText.h"
#include "QVCore/CException.h"
#include "QVCore/CString.h"
#include "QVCore/OrdinalIgnoreCase.h"
#include "QVCore/Security/Cryptography/CX509Chain.h"

#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <optional>

namespace QVDeployerCore
{

namespace
{

using QVCore::CString;
using QVCore::Security::Cryptography::CX509Certificate;
using QVCore::Security::Cryptography::CX509Chain;

// Widens the OpenSSL ASCII text so that OpenSSL names and listed UTF-16 types meet in one ordinal
// case-insensitive comparison.
bool EqualIgnoringCase(std::u16string_view left, std::string_view right)
{
    return QVCore::CompareOrdinalIgnoreCase(left, CString::ToWideChar(right)) == 0;
}

// Short names that other tools print for attributes whose OpenSSL names differ.
struct TypeAlias
{
    std::u16string_view alias;
    int nid;
};
// Consulted only after the short and long names fail. An alias counts only for its own NID, so "S"
// names the state or province and nothing else.
constexpr TypeAlias kTypeAliases[] = {
    {u"E", NID_pkcs9_emailAddress}, {u"S", NID_stateOrProvinceName}, {u"T", NID_title}, {u"G", NID_givenName},
    {u"I", NID_initials},
};

// Whether a listed attribute type names the object: its short or long name or its dotted
// identifier (optionally after "OID."), letters in any case.
bool TypeNames(std::u16string_view type, const ASN1_OBJECT* object)
{
    char dotted[128] = {};
    if (OBJ_obj2txt(dotted, sizeof(dotted), object, 1) > 0)
    {
        // The prefix is dropped only when something follows it; a bare "OID." is compared as it
        // stands.
        const std::u16string_view withoutPrefix =
            type.size() > 4 && QVCore::CompareOrdinalIgnoreCase(type.substr(0, 4), u"OID.") == 0
                ? type.substr(4)
                : type;
        if (EqualIgnoringCase(withoutPrefix, dotted))
        {
            return true;
        }
    }
    const int nid = OBJ_obj2nid(object);
    // An object OpenSSL does not know has no short name, long name or alias, so only its dotted
    // form could have matched.
    if (nid == NID_undef)
    {
        return false;
    }
    const char* shortName = OBJ_nid2sn(nid);
    const char* longName = OBJ_nid2ln(nid);
    return (shortName != nullptr && EqualIgnoringCase(type, shortName)) ||
           (longName != nullptr && EqualIgnoringCase(type, longName)) ||
           std::any_of(std::begin(kTypeAliases), std::end(kTypeAliases),
                       [&](const TypeAlias& alias) {
                           return alias.nid == nid &&
                                  QVCore::CompareOrdinalIgnoreCase(type, alias.alias) == 0;
                       });
}

std::optional<std::u16string> EntryValue(const X509_NAME_ENTRY* entry)
{
    unsigned char* utf8 = nullptr;
    // OpenSSL allocates a UTF-8 copy whatever the entry's string type, and it is freed once
    // converted. A negative length means the conversion failed, which callers treat as no match.
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    if (length < 0)
    {
        return std::nullopt;
    }
    std::u16string text = CString::FromUtf8Lenient(
        std::string_view(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length)));
    OPENSSL_free(utf8);
    return text;
}

// Every attribute of the name has one listed attribute of the same type and value, and no listed
// attribute is left over: the order of the parts does not matter, repeated types count.
bool SameAttributes(const std::vector<NameAttribute>& listed, const X509_NAME& name)
{
    const int count = X509_NAME_entry_count(&name);
    // Counts must agree first: each entry uses up one listed attribute, so equal counts plus every
    // entry matched leave no listed attribute unused.
    if (count < 0 || listed.size() != static_cast<std::size_t>(count))
    {
        return false;
    }
    // Marks listed attributes already used, so two entries of one type need two listed attributes.
    // Example: listed "CN=A, O=B" against the name O=B, CN=A: entry O=B takes listed index 1,
    // entry CN=A takes index 0, and the result is true.
    std::vector<bool> matched(listed.size(), false);
    for (int i = 0; i < count; ++i)
    {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(&name, i);
        const std::optional<std::u16string> value = EntryValue(entry);
        if (!value)
        {
            return false;
        }
        const std::u16string normalized = NormalizeBlanks(*value);
        bool found = false;
        // Stops at the first unused listed attribute with a matching type and a blank-normalised,
        // case-insensitively equal value. That attribute is marked and is not offered to later
        // entries.
        for (std::size_t j = 0; j < listed.size() && !found; ++j)
        {
            found = !matched[j] && TypeNames(listed[j].type, X509_NAME_ENTRY_get_object(entry)) &&
                    QVCore::CompareOrdinalIgnoreCase(NormalizeBlanks(listed[j].value), normalized) == 0;
            matched[j] = matched[j] || found;
        }
        if (!found)
        {
            return false;
        }
    }
    return true;
}

bool Listed(const std::vector<std::u16string>& list, const X509_NAME& name)
{
    // An empty list places no condition; otherwise one matching listed name is enough.
    return list.empty() ||
           std::any_of(list.begin(), list.end(),
                       [&](const std::u16string& value) { return ListedNameMatches(value, name); });
}

bool MeantForCodeSigning(const CX509Certificate& signer)
{
    X509* certificate = signer.GetContext();
    // Purpose -1 checks nothing itself but fills the extension flags read below. A certificate
    // without an extended key usage extension passes; one that has it must include code signing.
    X509_check_purpose(certificate, -1, 0); // computes the cached extension flags
    return (X509_get_extension_flags(certificate) & EXFLAG_XKUSAGE) == 0 ||
           (X509_get_extended_key_usage(certificate) & XKU_CODE_SIGN) != 0;
}

std::string Utf8(const std::u16string& text)
{
    return CString::ToMultiByte(text);
}

} // namespace

bool ListedNameMatches(std::u16string_view listed, const X509_NAME& name)
{
    // Any "=" anywhere selects the distinguished-name form. Without it, the text is compared, case
    // and blanks included, with the first common name; a name with no common name, or an empty
    // one, never matches.
    if (listed.find(u'=') == std::u16string_view::npos)
    {
        // The weaker form: the common name alone, exactly as written, whatever the other parts say.
        const int index = X509_NAME_get_index_by_NID(&name, NID_commonName, -1);
        const std::optional<std::u16string> commonName =
            index < 0 ? std::nullopt : EntryValue(X509_NAME_get_entry(&name, index));
        return commonName && !commonName->empty() && *commonName == listed;
    }
    // A listed name that does not parse matches nothing.
    const std::optional<std::vector<NameAttribute>> attributes = ParseDistinguishedName(listed);
    return attributes && SameAttributes(*attributes, name);
}

Verdict JudgeSignature(const AuthenticodeSignature& signature, const VendorRule& rule)
{
    // A missing signer counts like a broken signature; the signature's own failure text is kept
    // when it has one.
    if (!signature.intact || !signature.signer)
    {
        return {false, signature.failure.empty() ? "no intact signature" : signature.failure};
    }
    const CX509Certificate& signer = *signature.signer;
    const std::u16string subject = signer.GetSubjectName();
    // Usage is checked before any chain is built, so a signer not meant for code signing is
    // refused without building one.
    if (!MeantForCodeSigning(signer))
    {
        return {false, "signer '" + Utf8(subject) + "' is not meant for code signing"};
    }
    CX509Chain chain = CX509Chain::TrustingRoots(signature.carried);
    if (!chain.Build(signer))
    {
        return {false, "signer '" + Utf8(subject) + "' does not chain to a trusted root"};
    }
    // The rule value is checked only after the signer has passed, so an unrecognised rule still
    // refuses the file, with its number in the reason.
    if (rule.rule != VendorRule::AllOsTrusted && rule.rule != VendorRule::SpecificList)
    {
        return {false, "unknown vendor rule " + std::to_string(rule.rule)};
    }
    if (rule.rule == VendorRule::SpecificList)
    {
        // Subject and issuer are matched on the certificate's X509_NAME; the display text serves
        // only in the reasons.
        if (!Listed(rule.subjects, *X509_get_subject_name(signer.GetContext())))
        {
            return {false, "signer '" + Utf8(subject) + "' is not among the vendor's subjects"};
        }
        const std::u16string issuer = signer.GetIssuerName();
        if (!Listed(rule.issuers, *X509_get_issuer_name(signer.GetContext())))
        {
            return {false, "issuer '" + Utf8(issuer) + "' is not among the vendor's issuers"};
        }
    }
    return {true, "signed by '" + Utf8(subject) + "'"};
}

Verdict JudgePatchFile(const std::u16string& path, const VendorRule& rule)
{
    CPatchFile file(path);
    // Only regular files reach ReadAuthenticodeSignature; anything else becomes a verdict rather
    // than an exception.
    if (!file.IsRegularFile())
    {
        return {false, "not a regular file"};
    }
    return JudgeSignature(ReadAuthenticodeSignature(file), rule);
}

} // namespace QVDeployerCore
