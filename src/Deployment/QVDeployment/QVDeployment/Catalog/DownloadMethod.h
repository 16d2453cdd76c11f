#pragma once

#include <cstdint>
#include <string_view>

namespace QVDeployment
{

// How a patch file can be obtained from its vendor.
enum class DownloadMethod : std::uint32_t
{
    Automatic = 0,
    Unavailable = 1,
    AcceptEula = 2,
    AcquireFromVendor = 3,
    EnterCaptcha = 4,
};

// The text written into deployment packages ("Unavailable " keeps its trailing blank, which readers
// of those packages expect). A value outside the enumeration raises CArgumentOutOfRangeException
// ("Unsupported DownloadMethod").
const char16_t* DownloadMethodToText(DownloadMethod method);

// The catalog's form: a single digit "0" to "4"; any other text means AcquireFromVendor.
DownloadMethod DownloadMethodFromCatalogText(std::u16string_view text) noexcept;

} // namespace QVDeployment
