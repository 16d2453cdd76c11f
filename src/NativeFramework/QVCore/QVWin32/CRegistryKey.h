#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace QVWin32
{

// Registry views: accepted and carried to sub-keys; the file-backed registry has only one view.
constexpr std::uint32_t KEY_WOW64_64KEY = 0x0100u;
constexpr std::uint32_t KEY_WOW64_32KEY = 0x0200u;

// An open key of the local-machine registry (shared between copies) and the view flags it was
// opened with. On Windows it is the system's registry (views and transactions as the system has
// them). On POSIX the registry is the folder named by QV_REGISTRY_ROOT (default /etc/qv/registry):
// each key is a sub-folder, matched without regard to case; each value a file "NAME.sz" (string),
// "NAME.expand_sz" (expandable string) or "NAME.<other>" (another type), holding UTF-8.
class CRegistryKey
{
public:
    // A closed key: every operation raises CInvalidOperationException "The handle is invalid".
    CRegistryKey() = default;

    // The root of the local-machine hive.
    static CRegistryKey LocalMachine(std::uint32_t viewFlags = 0);

    // Every later open of a sub-key goes through a registry transaction. Transactions are not
    // available here, so such opens raise CWin32Exception 1 (invalid function).
    void SetTransaction(void* transaction) noexcept { transaction_ = transaction; }

    bool IsOpen() const noexcept { return state_ != nullptr; }
    std::uint32_t GetViewFlags() const noexcept { return viewFlags_; }
    void Close() noexcept { state_.reset(); }

    // The sub-key at name (components separated by backslashes), opened for reading with this key's
    // view; nullopt when it does not exist. A null name raises CArgumentNullException ("name"); a
    // closed key CInvalidOperationException; another failure CWin32Exception with its code.
    std::optional<CRegistryKey> OpenSubKey(const char16_t* name) const;

    // Whether the sub-key exists; the checks of OpenSubKey, failures carry the name as message.
    bool SubKeyExists(const char16_t* name) const;

    // A string value; a missing value (or a null name's default value that is missing) gives the
    // empty string. A value of another type raises CWin32Exception 13; an unreadable one (or one
    // that is not UTF-8) CWin32Exception with the value name as message. Trailing NULs are dropped;
    // an expandable string is passed through CEnvironment::ExpandEnvironmentVariables.
    std::u16string GetValueString(const char16_t* name) const;

private:
    struct SState;
    CRegistryKey(std::shared_ptr<const SState> state, std::uint32_t viewFlags, void* transaction)
        : state_(std::move(state)), viewFlags_(viewFlags), transaction_(transaction)
    {
    }
    // Raises CInvalidOperationException "The handle is invalid" for a closed key.
    void RequireOpen(const char16_t* function) const;
    // The open of OpenSubKey and SubKeyExists, on an open key and a name: the key or nullopt for
    // "not found"; other failures raise with message.
    std::optional<CRegistryKey> Open(const char16_t* name, const char16_t* function,
                                     std::optional<std::u16string> message) const;

    std::shared_ptr<const SState> state_;
    std::uint32_t viewFlags_ = 0;
    void* transaction_ = nullptr;
};

} // namespace QVWin32
