#pragma once

#include "AuthenticodeSignature.h"

#include <openssl/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace QVDeployerCore
{

// The catalog's rule for which signers a vendor's patch files may carry.
struct VendorRule
{
    enum ERule : std::uint32_t
    {
        AllOsTrusted = 1, // the signer chains to a trusted root
        SpecificList = 2, // and its subject and issuer are among those listed
    };
    ERule rule = AllOsTrusted;
    // Each listed value names a signer or issuer as ListedNameMatches reads it. An empty list places
    // no condition on that name.
    std::vector<std::u16string> subjects;
    std::vector<std::u16string> issuers;
};

// Whether a name listed in a vendor rule names the certificate name. A listed name that holds "="
// is a whole distinguished name (ParseDistinguishedName): it matches when both hold the same
// attributes, in any order, types by any of their names in any letter case, values ignoring letter
// case and blanks around or repeated inside them; an attribute type that occurs twice must be
// listed twice. A listed name without "=" is the weaker, older form: it matches any name whose
// common name is exactly that text, whatever the name's other parts say (so "VendorA" also
// accepts "O=Impostor, CN=VendorA" from a CA that would issue it); it is kept for the catalogs that
// use it.
bool ListedNameMatches(std::u16string_view listed, const X509_NAME& name);

struct Verdict
{
    bool acceptable = false;
    std::string reason;
};

// Holds an intact signature against the rule: the signer must chain to the "Root" store through
// the certificates the signature carries and, when it names usages, be meant for code signing.
Verdict JudgeSignature(const AuthenticodeSignature& signature, const VendorRule& rule);

// Reads the file's signature and judges it. A file that is not a regular file (a folder, FIFO or
// device) is not acceptable, refused without waiting; a file that cannot be opened or read raises
// the system's error (CWin32Exception), since that says nothing about its signature.
Verdict JudgePatchFile(const std::u16string& path, const VendorRule& rule);

} // namespace QVDeployerCore
