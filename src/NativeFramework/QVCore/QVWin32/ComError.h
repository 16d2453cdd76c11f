#pragma once

#include <cstdint>
#include <string>

namespace QVWin32
{

// The error object the system's COM support library raises: an HRESULT and its message text.
// It is not part of the CException tree, so the library boundary catches it on its own.
class _com_error
{
public:
    explicit _com_error(std::uint32_t hr) noexcept : hr_(hr) {}

    std::uint32_t Error() const noexcept { return hr_; }
    // The system text of the HRESULT, "IDispatch error #<n>" or "Unknown error 0x<hr>".
    std::u16string ErrorMessage() const;

private:
    std::uint32_t hr_;
};

} // namespace QVWin32
