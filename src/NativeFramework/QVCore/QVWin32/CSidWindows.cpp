/*
 * Gives CSid its Windows meaning. The process user's SID is copied out of the token's TokenUser
 * record. Account lookup asks the system and grows its name buffers until they fit.
 */
#include "QVWin32/CSid.h"

#include "QVWin32/CWin32Exception.h"
#include "QVWin32/Win32Interop.h"

#include <windows.h>

#include <memory>
#include <vector>

namespace QVWin32
{

namespace
{
struct SHandleCloser
{
    void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
};
} // namespace

CSid CSid::ForProcessUser()
{
    constexpr const char16_t* kFunction = u"QVWin32::CSid::ForProcessUser";
    HANDLE opened = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &opened))
    {
        throw CWin32Exception(::GetLastError(), std::nullopt, QV_SITE(kFunction));
    }
    // Wrapped only after the open succeeded, so every later throw or return closes the token.
    const std::unique_ptr<void, SHandleCloser> token(opened);
    // The first query only reports the size needed; a zero size means it failed for some other
    // reason, and that error is thrown.
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<std::uint8_t> buffer(size);
    if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
    {
        throw CWin32Exception(::GetLastError(), std::nullopt, QV_SITE(kFunction));
    }
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    const auto* sid = static_cast<const std::uint8_t*>(user->User.Sid);
    // The SID points into buffer, so FromBytes copies and checks it before buffer is freed.
    return FromBytes({sid, ::GetLengthSid(user->User.Sid)});
}

void CSid::LookupAccount(std::u16string& name, std::u16string& domain) const
{
    // A copy, because the lookup takes a non-const SID pointer.
    std::vector<std::uint8_t> sid(bytes_);
    std::wstring account(256, L'\0');
    std::wstring accountDomain(256, L'\0');
    for (;;)
    {
        auto nameLength = static_cast<DWORD>(account.size());
        auto domainLength = static_cast<DWORD>(accountDomain.size());
        SID_NAME_USE use{};
        if (::LookupAccountSidW(nullptr, sid.data(), account.data(), &nameLength, accountDomain.data(),
                                &domainLength, &use))
        {
            // On success the lengths exclude the terminator.
            name = FromWide(std::wstring_view(account.data(), nameLength));
            domain = FromWide(std::wstring_view(accountDomain.data(), domainLength));
            return;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_INSUFFICIENT_BUFFER)
        {
            throw CWin32Exception(error, ToString(), QV_SITE(u"QVWin32::CSid::LookupAccount"));
        }
        // On a short buffer the lengths hold the sizes needed, terminator included, and the loop
        // retries with buffers of that size.
        account.resize(nameLength);
        accountDomain.resize(domainLength);
    }
}

} // namespace QVWin32
