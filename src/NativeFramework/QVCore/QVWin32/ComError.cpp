/*
 * Gives _com_error its text through CComException's HRESULT text.
 */
#include "QVWin32/ComError.h"

#include "QVWin32/CComException.h"

namespace QVWin32
{

std::u16string _com_error::ErrorMessage() const
{
    return CComException::ErrorTextOf(hr_);
}

} // namespace QVWin32
