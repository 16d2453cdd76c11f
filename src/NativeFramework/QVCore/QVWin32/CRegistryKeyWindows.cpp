/*
 * Backs the registry key with the Windows registry API. Each key holds its HKEY in a shared state
 * that closes it when the last copy goes. Open turns a name into a read-only sub-key through a
 * plain or transacted open, and GetValueString queries a value into a buffer that grows until the
 * value fits.
 */
#include "QVWin32/CRegistryKey.h"

#include "QVCore/CEnvironment.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/SystemErrors.h"
#include "QVWin32/Win32Interop.h"

#include <windows.h>

#include <vector>

namespace QVWin32
{

namespace
{
std::wstring Wide(std::u16string_view text)
{
    return std::wstring(text.begin(), text.end());
}
} // namespace

// The system's key handle, closed with the last copy of the key; the root key is predefined and
// never closed.
struct CRegistryKey::SState
{
    HKEY key = nullptr;
    bool owned = false;

    SState(HKEY opened, bool isOwned) : key(opened), owned(isOwned) {}
    SState(const SState&) = delete;
    SState& operator=(const SState&) = delete;
    ~SState()
    {
        if (owned)
        {
            ::RegCloseKey(key);
        }
    }
};

CRegistryKey CRegistryKey::LocalMachine(std::uint32_t viewFlags)
{
    return CRegistryKey(std::make_shared<SState>(HKEY_LOCAL_MACHINE, false), viewFlags, nullptr);
}

std::optional<CRegistryKey> CRegistryKey::Open(const char16_t* name, const char16_t* function,
                                               std::optional<std::u16string> message) const
{
    // Only the two view bits of viewFlags_ reach the system; other bits are dropped, and access is
    // always read.
    const REGSAM access = KEY_READ | (viewFlags_ & (KEY_WOW64_64KEY | KEY_WOW64_32KEY));
    HKEY key = nullptr;
    const LSTATUS status =
        transaction_ != nullptr
            ? ::RegOpenKeyTransactedW(state_->key, Wide(name).c_str(), 0, access, &key, transaction_, nullptr)
            : ::RegOpenKeyExW(state_->key, Wide(name).c_str(), 0, access, &key);
    // Both not-found codes give nullopt; every other failure raises with the caller's message.
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND)
    {
        return std::nullopt;
    }
    if (status != ERROR_SUCCESS)
    {
        throw CWin32Exception(static_cast<std::uint32_t>(status), std::move(message), QV_SITE(function));
    }
    return CRegistryKey(std::make_shared<SState>(key, true), viewFlags_, transaction_);
}

std::u16string CRegistryKey::GetValueString(const char16_t* name) const
{
    constexpr const char16_t* kFunction = u"QVWin32::CRegistryKey::GetValueString";
    RequireOpen(kFunction);
    // A null name reads the key's default value, as the system call does.
    const std::u16string valueName = name != nullptr ? name : u"";
    const std::wstring wideName = Wide(valueName);
    std::vector<wchar_t> buffer(256);
    DWORD type = REG_NONE;
    LSTATUS status;
    for (;;)
    {
        // size is in bytes. On ERROR_MORE_DATA it holds the bytes needed: 1001 bytes gives 501
        // wide characters, one spare for the odd byte, and the query runs again.
        auto size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        status = ::RegQueryValueExW(state_->key, wideName.c_str(), nullptr, &type,
                                    reinterpret_cast<BYTE*>(buffer.data()), &size);
        if (status == ERROR_MORE_DATA)
        {
            buffer.resize(size / sizeof(wchar_t) + 1);
            continue;
        }
        // On success the buffer shrinks to the whole characters returned, dropping an odd last
        // byte.
        buffer.resize(status == ERROR_SUCCESS ? size / sizeof(wchar_t) : 0);
        break;
    }
    // Only a missing value gives the empty string; a failure such as access denied raises with the
    // value name.
    if (status == ERROR_FILE_NOT_FOUND)
    {
        return {};
    }
    if (status != ERROR_SUCCESS)
    {
        throw CWin32Exception(static_cast<std::uint32_t>(status), valueName, QV_SITE(kFunction));
    }
    // The type is checked only after a successful read; other types raise invalid data without the
    // value name.
    if (type != REG_SZ && type != REG_EXPAND_SZ)
    {
        throw CWin32Exception(kErrorInvalidData, std::nullopt, QV_SITE(kFunction));
    }
    std::u16string value = FromWide(std::wstring_view(buffer.data(), buffer.size()));
    // Strings are often stored with their terminator; all trailing NULs are dropped before any
    // expansion.
    while (!value.empty() && value.back() == u'\0')
    {
        value.pop_back();
    }
    return type == REG_EXPAND_SZ ? QVCore::CEnvironment::ExpandEnvironmentVariables(value.c_str()) : value;
}

} // namespace QVWin32
