#pragma once

#include "AuthenticodeSignature.h"

#include <cstdint>
#include <string>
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
    // A listed value matches a name given either as its whole distinguished name ("CN=Signer,O=Example")
    // or as its common name alone. An empty list places no condition on that name.
    std::vector<std::u16string> subjects;
    std::vector<std::u16string> issuers;
};

struct Verdict
{
    bool acceptable = false;
    std::string reason;
};

// Holds an intact signature against the rule: the signer must chain to the "Root" store through
// the certificates the signature carries and, when it names usages, be meant for code signing.
Verdict JudgeSignature(const AuthenticodeSignature& signature, const VendorRule& rule);

// Reads the file's signature and judges it; a file that cannot be read is not acceptable either,
// with the error as the reason.
Verdict JudgePatchFile(const std::u16string& path, const VendorRule& rule);

} // namespace QVDeployerCore
