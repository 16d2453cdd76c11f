#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QVDeployment
{

// How the deployer core is to judge the signer of a vendor's patch files.
enum class CertValidationRule : std::uint32_t
{
    AllOsTrusted = 1, // any signer the operating system trusts
    SpecificList = 2, // only signers whose subject or issuer is listed
};

// The certificate rule of one vendor. The packager only carries it; the deployer core applies it.
struct CertValidationCriteria
{
    std::uint64_t vendorId = 0;
    CertValidationRule rule = CertValidationRule::AllOsTrusted;
    std::vector<std::u16string> subjects;
    std::vector<std::u16string> issuers;
};

} // namespace QVDeployment
