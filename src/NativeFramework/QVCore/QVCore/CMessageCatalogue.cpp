/*
 * Maps message ids to fixed UTF-16 texts in a constant table. Several of the texts are templates
 * for CString::Format.
 */
#include "QVCore/CMessageCatalogue.h"

#include <algorithm>
#include <array>
#include <utility>

namespace QVCore
{

namespace
{
// Sorted by id.
constexpr std::array<std::pair<std::uint32_t, const char16_t*>, 22> kMessages{{
    {60001, u"%S at %s:%d: %s%s"},
    {60002, u"'%s': the method '%s' is not implemented"},
    {60003, u"'%s': parameter name: '%s'"},
    {60004, u"Argument cannot be null"},
    {60005, u"%s: argument is out of range, actual value was %s"},
    {60006, u"The handle is invalid"},
    {60007, u"Cannot perform synchronous operation on a handle opened for overlapped I/O"},
    {60008, u"Cannot perform asynchronous operation on a handle not opened for overlapped I/O"},
    {60009, u"Cannot be empty"},
    {60010, u"IAsyncResult object did not come from the corresponding async method on this type"},
    {60011, u"%s: %s"},
    {60012, u"Error %lu: %s"},
    {60013, u"Unknown error: %lu"},
    {60015, u"Asynchronous operation is in progress"},
    {60016, u"Async result can only be set once"},
    {60017, u"Wait handle cannot be used for async operation completion notification when callback is "
            u"specified"},
    {60018, u"Source switch '%s' cannot be found in switches collection"},
    {60019, u"Trace listener '%s' cannot be found in shared listeners collection"},
    {60024, u"Invalid base 64 string"},
    {60027, u"Could not create a file stream on '%s'"},
    {60028, u"Invalid integer number string '%s'"},
    {60035, u"Invalid base 16 string"},
}};
} // namespace

const char16_t* LoadMessage(std::uint32_t id) noexcept
{
    // The binary search relies on the table being sorted ascending by id, and one entry out of
    // order can hide others. An id that falls in a gap misses: 60014 lands on 60015, which does
    // not match, so nullptr is returned. Any id above 60035 reaches the end and also yields
    // nullptr.
    auto found = std::lower_bound(kMessages.begin(), kMessages.end(), id,
                                  [](const auto& entry, std::uint32_t key) { return entry.first < key; });
    return found != kMessages.end() && found->first == id ? found->second : nullptr;
}

} // namespace QVCore
