/*
 * Checks shared by both platforms in front of the registry open: OpenSubKey and SubKeyExists check
 * the name, then that the key is open, then call the platform's Open with their own function name
 * as the exception site.
 */
#include "QVWin32/CRegistryKey.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CMessageCatalogue.h"

namespace QVWin32
{

void CRegistryKey::RequireOpen(const char16_t* function) const
{
    if (state_ == nullptr)
    {
        throw QVCore::CInvalidOperationException(QVCore::LoadMessage(QVCore::IDS_HANDLE_INVALID),
                                                 QV_SITE(function));
    }
}

namespace
{
constexpr const char16_t* kOpenSubKey = u"QVWin32::CRegistryKey::OpenSubKey";
constexpr const char16_t* kSubKeyExists = u"QVWin32::CRegistryKey::SubKeyExists";

void RequireName(const char16_t* name, const char16_t* function)
{
    if (name == nullptr)
    {
        throw QVCore::CArgumentNullException(u"name", std::nullopt, QV_SITE(function));
    }
}
} // namespace

std::optional<CRegistryKey> CRegistryKey::OpenSubKey(const char16_t* name) const
{
    RequireName(name, kOpenSubKey);
    // The name is checked before the key, so a null name on a closed key raises
    // CArgumentNullException, not the invalid-handle error.
    RequireOpen(kOpenSubKey);
    return Open(name, kOpenSubKey, std::nullopt);
}

bool CRegistryKey::SubKeyExists(const char16_t* name) const
{
    RequireName(name, kSubKeyExists);
    RequireOpen(kSubKeyExists);
    // The opened key is only tested for presence and then discarded.
    return Open(name, kSubKeyExists, std::u16string(name)).has_value();
}

} // namespace QVWin32
