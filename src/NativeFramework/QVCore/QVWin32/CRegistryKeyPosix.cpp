/*
 * Stands in for the registry on POSIX with a folder tree. LocalMachine roots a key at a folder;
 * Open walks a backslash-separated name one folder at a time, matching without regard to case;
 * GetValueString finds a value file by its name before the last dot and reads it by the type in
 * its suffix. Each key holds its folder in a shared, unchanging state, and sub-keys get a new one.
 * Every lookup lists the folder afresh through ListEntries.
 */
#include "QVWin32/CRegistryKey.h"

#include "QVCore/CEnvironment.h"
#include "QVCore/CString.h"
#include "QVCore/OrdinalIgnoreCase.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/FileApi.h"
#include "QVWin32/SystemErrors.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace QVWin32
{

using QVCore::CString;

namespace
{
constexpr const char* kDefaultRoot = "/etc/qv/registry";

// The type of a value, taken from its file name's suffix after the last dot.
enum class EValueKind
{
    String,
    ExpandableString,
    Other,
};

struct SEntry
{
    std::filesystem::path path;
    std::u16string name;
};

// The entries of folder that are folders (keys) or regular files (values). A folder that is gone
// reads as empty; any other failure gives its Win32 code.
std::uint32_t ListEntries(const std::filesystem::path& folder, bool folders, std::vector<SEntry>& entries)
{
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error))
    {
        const bool isFolder = it->is_directory(error);
        // A failure in either test ends the loop and is reported like a listing failure.
        if (!error && (folders ? isFolder : it->is_regular_file(error)) && !error)
        {
            entries.push_back({it->path(), CString::FromUtf8Lenient(it->path().filename().native())});
        }
    }
    // Example of the sort: keys "FOO" and "foo" both match "Foo", and "FOO" sorts first in UTF-16
    // code units, so it is always the one chosen.
    if (!error)
    {
        // Ordinal order, so that names differing only in case resolve the same way every time.
        std::ranges::sort(entries, {}, &SEntry::name);
        return 0;
    }
    const std::uint32_t code = Win32ErrorFromErrno(error.value());
    // A missing folder, such as a key deleted after its parent was listed, reads as empty, so the
    // caller finds nothing; other errno values become their Win32 code.
    return code == kErrorFileNotFound || code == kErrorPathNotFound ? 0 : code;
}

bool IsNotFound(std::uint32_t code)
{
    return code == kErrorFileNotFound || code == kErrorPathNotFound;
}
} // namespace

struct CRegistryKey::SState
{
    std::filesystem::path folder;
};

CRegistryKey CRegistryKey::LocalMachine(std::uint32_t viewFlags)
{
    const char* root = std::getenv("QV_REGISTRY_ROOT");
    auto state = std::make_shared<SState>();
    // An unset or empty QV_REGISTRY_ROOT falls back to kDefaultRoot.
    state->folder = root != nullptr && *root != '\0' ? root : kDefaultRoot;
    return CRegistryKey(std::move(state), viewFlags, nullptr);
}

std::optional<CRegistryKey> CRegistryKey::Open(const char16_t* name, const char16_t* function,
                                               std::optional<std::u16string> message) const
{
    // A transaction makes the open fail before any folder is read.
    if (transaction_ != nullptr)
    {
        throw CWin32Exception(kErrorInvalidFunction, std::move(message), QV_SITE(function));
    }
    std::filesystem::path folder = state_->folder;
    // Empty components (a doubled or trailing backslash) stay on the same key. "." and ".." are
    // never listed, so they cannot lead out of the registry folder.
    for (const std::u16string& component : CString::Split(name, u"\\"))
    {
        if (component.empty())
        {
            continue;
        }
        std::vector<SEntry> keys;
        // A listing failure is raised with the caller's message, which SubKeyExists fills with the
        // name.
        if (const std::uint32_t code = ListEntries(folder, true, keys))
        {
            throw CWin32Exception(code, std::move(message), QV_SITE(function));
        }
        // Matching ignores case: "software\VENDOR" reaches the folders Software and then Vendor.
        const auto found =
            std::ranges::find_if(keys, [&](const SEntry& key)
                                 { return QVCore::CompareOrdinalIgnoreCase(key.name, component) == 0; });
        if (found == keys.end())
        {
            // A missing component at any depth ends the walk with nullopt, not an error.
            return std::nullopt;
        }
        folder = found->path;
    }
    auto state = std::make_shared<SState>();
    state->folder = std::move(folder);
    // The sub-key keeps this key's view flags and transaction, so its own opens behave the same.
    return CRegistryKey(std::move(state), viewFlags_, transaction_);
}

std::u16string CRegistryKey::GetValueString(const char16_t* name) const
{
    constexpr const char16_t* kFunction = u"QVWin32::CRegistryKey::GetValueString";
    RequireOpen(kFunction);
    // A null name reads the key's default value, as the system call does.
    const std::u16string valueName = name != nullptr ? name : u"";
    std::vector<SEntry> files;
    if (const std::uint32_t code = ListEntries(state_->folder, false, files))
    {
        throw CWin32Exception(code, valueName, QV_SITE(kFunction));
    }
    const auto found =
        std::ranges::find_if(files,
                             [&](const SEntry& file)
                             {
                                 // The value's name is everything before the last dot:
                                 // "Install.Dir.sz" is the value "Install.Dir", and ".sz" is the
                                 // default value, matched by the empty name. A file without a dot
                                 // is never a value.
                                 const auto dot = file.name.rfind(u'.');
                                 return dot != std::u16string::npos &&
                                        QVCore::CompareOrdinalIgnoreCase(
                                            std::u16string_view(file.name).substr(0, dot), valueName) == 0;
                             });
    if (found == files.end())
    {
        return {};
    }
    const std::u16string_view suffix = std::u16string_view(found->name).substr(found->name.rfind(u'.') + 1);
    // The suffix is compared exactly, so "NAME.SZ" counts as another type.
    const EValueKind kind = suffix == u"sz"          ? EValueKind::String
                            : suffix == u"expand_sz" ? EValueKind::ExpandableString
                                                     : EValueKind::Other;
    if (kind == EValueKind::Other)
    {
        throw CWin32Exception(kErrorInvalidData, std::nullopt, QV_SITE(kFunction));
    }
    std::u16string value;
    try
    {
        std::vector<std::uint8_t> bytes;
        std::uint32_t error = 0;
        if (!ReadWholeFile(found->path.native(), FILE_SHARE_READ | FILE_SHARE_WRITE, bytes, error))
        {
            throw CWin32Exception(error, std::nullopt, QV_SITE(kFunction));
        }
        value =
            CString::ToWideChar(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    catch (const CWin32Exception& failure)
    {
        // A file that vanished since the listing reads as a missing value and gives the empty
        // string. A failure reported as no Unicode translation becomes invalid data, and each code
        // is raised again with the value name as message.
        const std::uint32_t code = IsNotFound(failure.GetCode()) ? 0 : failure.GetCode();
        if (code == 0)
        {
            return {};
        }
        throw CWin32Exception(code == kErrorNoUnicodeTranslation ? kErrorInvalidData : code, valueName,
                              QV_SITE(kFunction));
    }
    // All trailing NULs are dropped before any expansion.
    while (!value.empty() && value.back() == u'\0')
    {
        value.pop_back();
    }
    return kind == EValueKind::ExpandableString
               ? QVCore::CEnvironment::ExpandEnvironmentVariables(value.c_str())
               : value;
}

} // namespace QVWin32
