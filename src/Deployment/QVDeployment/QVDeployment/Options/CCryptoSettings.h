#pragma once

#include <cstdint>
#include <string>

namespace QVDeployment
{

// The key container the deployer uses to decrypt distribution-server credentials.
class CCryptoSettings
{
public:
    // An empty provider or key container name raises CArgumentException naming it.
    CCryptoSettings(std::u16string provider, std::u16string keyContainerName, std::uint32_t providerType,
                    std::uint32_t encryptionAlgorithm, bool useMachineKeyset);

    const std::u16string& GetProvider() const { return provider_; }
    const std::u16string& GetKeyContainerName() const { return keyContainerName_; }
    std::uint32_t GetProviderType() const { return providerType_; }
    std::uint32_t GetEncryptionAlgorithm() const { return encryptionAlgorithm_; }
    bool GetUseMachineKeyset() const { return useMachineKeyset_; }

private:
    std::u16string provider_;
    std::u16string keyContainerName_;
    std::uint32_t providerType_;
    std::uint32_t encryptionAlgorithm_;
    bool useMachineKeyset_;
};

} // namespace QVDeployment
