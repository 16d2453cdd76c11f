/*
 * Tests CCryptoSettings: the constructor keeps the provider, key container name, provider type,
 * encryption algorithm and machine-keyset flag as given. It refuses an empty provider or key
 * container name with a CArgumentException naming that parameter.
 */
#include "QVCore/CArgumentException.h"
#include "QVDeployment/Options/CCryptoSettings.h"
#include "support/Raised.h"

#include <gtest/gtest.h>

using QVDeployment::CCryptoSettings;
using QVTest::Raised;

namespace
{

TEST(CCryptoSettings, KeepsEveryField)
{
    const CCryptoSettings settings(u"Enhanced Provider", u"QVKeys", 1, 0x6610, true);
    EXPECT_EQ(u"Enhanced Provider", settings.GetProvider());
    EXPECT_EQ(u"QVKeys", settings.GetKeyContainerName());
    EXPECT_EQ(1u, settings.GetProviderType());
    EXPECT_EQ(0x6610u, settings.GetEncryptionAlgorithm());
    EXPECT_TRUE(settings.GetUseMachineKeyset());
}

TEST(CCryptoSettings, EmptyNamesAreRefusedByParameter)
{
    struct SCase
    {
        const char16_t* provider;
        const char16_t* container;
        const char16_t* paramName;
    };
    // When both names are empty the provider is reported, so the provider is checked first.
    const SCase cases[] = {
        {u"", u"QVKeys", u"provider"},
        {u"Provider", u"", u"keyContainerName"},
        {u"", u"", u"provider"},
    };
    for (const auto& c : cases)
    {
        // Only the two names vary between cases; the type, algorithm and keyset flag stay fixed.
        auto raised = Raised<QVCore::CArgumentException>(
            [&] { CCryptoSettings(c.provider, c.container, 1, 2, false); });
        ASSERT_TRUE(raised);
        EXPECT_EQ(c.paramName, raised->GetParamName());
        EXPECT_EQ(u"Cannot be empty", raised->GetRawMessage());
    }
}

} // namespace
