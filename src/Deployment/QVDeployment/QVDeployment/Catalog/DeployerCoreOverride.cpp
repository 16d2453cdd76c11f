/*
 * Tells whether this machine counts as a QA machine and reads the deployer core path such a
 * machine configures. IsQaMachine looks for a certificate with a configured SHA-1 thumbprint in
 * the local machine's Root store. It caches the answer per pair of environment settings, so the
 * store is opened once for each pair. ReadConfiguredPath reads one string value under a fixed
 * local-machine registry key and returns empty when the key is absent.
 */
#include "QVDeployment/Catalog/DeployerCoreOverride.h"

#include "QVCore/CConvert.h"
#include "QVCore/CString.h"
#include "QVCore/Security/Cryptography/CX509Store.h"
#include "QVWin32/CRegistryKey.h"
#include "QVWin32/SystemInfo.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace QVDeployment::DeployerCoreOverride
{

namespace
{
constexpr const char* kThumbprintSetting = "QV_QA_ROOT_THUMBPRINT";
constexpr const char* kDefaultThumbprint = "9f1e6a2c4b7d3e8f05a1c2b3d4e5f60718293a4b";
constexpr const char16_t* kOverrideKey = u"SOFTWARE\\Harwick\\QA\\QVDeployment";
constexpr const char16_t* kOverrideValue = u"DeployerCorePath";

// An unset environment variable yields the fallback text.
std::string Setting(const char* name, const char* fallback)
{
    return QVWin32::GetEnvironmentText(name).value_or(fallback);
}

bool StoreHoldsThumbprint(const std::string& thumbprintHex)
{
    using namespace QVCore::Security::Cryptography;
    // Any exception, whether from hex conversion or from opening or searching the store, counts as
    // the certificate being absent.
    try
    {
        const std::vector<std::uint8_t> thumbprint =
            QVCore::CConvert::FromHexString(QVCore::CString::ToWideChar(thumbprintHex).c_str());
        constexpr std::size_t kSha1Size = 20;
        // A SHA-1 thumbprint is 20 bytes, that is 40 hex digits; any other length fails before the
        // store is opened.
        if (thumbprint.size() != kSha1Size)
        {
            return false;
        }
        CX509StoreImpl root(RootStoreName, StoreLocationLocalMachine, StoreOpenReadOnly);
        return !root.FindByThumbprint(thumbprint).empty();
    }
    catch (...)
    {
        return false;
    }
}
} // namespace

bool IsQaMachine()
{
    // The answer depends only on the trusted roots and the thumbprint, which a process does not
    // normally change; it is remembered per pair so that reading the store happens once.
    static std::mutex lock;
    static std::map<std::pair<std::string, std::string>, bool> answers;
    // Both settings are read on every call, so changing either in the environment gives a new pair
    // and a fresh lookup. Only the thumbprint reaches the store check.
    const std::pair<std::string, std::string> settings(Setting("QV_TRUSTED_ROOTS", ""),
                                                       Setting(kThumbprintSetting, kDefaultThumbprint));
    // Lookup, store check and insertion all happen under the lock, so concurrent first callers for
    // one pair share one answer.
    std::lock_guard guard(lock);
    auto found = answers.find(settings);
    if (found == answers.end())
    {
        found = answers.emplace(settings, StoreHoldsThumbprint(settings.second)).first;
    }
    return found->second;
}

std::u16string ReadConfiguredPath()
{
    const QVWin32::CRegistryKey machine = QVWin32::CRegistryKey::LocalMachine();
    if (!machine.SubKeyExists(kOverrideKey))
    {
        return {};
    }
    const std::optional<QVWin32::CRegistryKey> key = machine.OpenSubKey(kOverrideKey);
    // An empty result from OpenSubKey also yields an empty path.
    return key ? key->GetValueString(kOverrideValue) : std::u16string();
}

} // namespace QVDeployment::DeployerCoreOverride
