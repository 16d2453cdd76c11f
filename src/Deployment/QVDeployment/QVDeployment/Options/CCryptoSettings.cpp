/*
 * Holds the decryption provider, key container and numeric settings, refusing an empty provider or
 * key container name at construction.
 */
#include "QVDeployment/Options/CCryptoSettings.h"

#include "QVDeployment/Options/ArgumentChecks.h"

namespace QVDeployment
{

// Members initialise in declaration order, so provider is checked first: with both strings empty,
// the exception names provider, not keyContainerName. The numbers and the flag are stored
// unchecked.
CCryptoSettings::CCryptoSettings(std::u16string provider, std::u16string keyContainerName,
                                 std::uint32_t providerType, std::uint32_t encryptionAlgorithm,
                                 bool useMachineKeyset)
    : provider_(RequireNotEmpty(std::move(provider), u"provider",
                                u"QVDeployment::CCryptoSettings::CCryptoSettings")),
      keyContainerName_(RequireNotEmpty(std::move(keyContainerName), u"keyContainerName",
                                        u"QVDeployment::CCryptoSettings::CCryptoSettings")),
      providerType_(providerType), encryptionAlgorithm_(encryptionAlgorithm),
      useMachineKeyset_(useMachineKeyset)
{
}

} // namespace QVDeployment
