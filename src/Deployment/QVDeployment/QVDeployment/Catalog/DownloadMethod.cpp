/*
 * Maps DownloadMethod to the text written into deployment packages and parses the catalog's
 * single-digit form back.
 */
#include "QVDeployment/Catalog/DownloadMethod.h"

#include "QVCore/CArgumentException.h"
#include "QVCore/CString.h"

namespace QVDeployment
{

const char16_t* DownloadMethodToText(DownloadMethod method)
{
    switch (method)
    {
    case DownloadMethod::Automatic:
        return u"Automatic";
    case DownloadMethod::Unavailable:
        // Not a typo: packages have always carried the trailing blank and their readers match it.
        return u"Unavailable ";
    case DownloadMethod::AcceptEula:
        return u"AcceptEula";
    case DownloadMethod::AcquireFromVendor:
        return u"AcquireFromVendor";
    case DownloadMethod::EnterCaptcha:
        return u"EnterCaptcha";
    }
    // Reached only for a value outside the enumerators, such as static_cast<DownloadMethod>(7),
    // whose number is put into the message.
    throw QVCore::CArgumentOutOfRangeException(
        u"method", QVCore::CString::Format(u"%u", static_cast<std::uint32_t>(method)),
        u"Unsupported DownloadMethod", QV_SITE(u"QVDeployment::DownloadMethodToText"));
}

DownloadMethod DownloadMethodFromCatalogText(std::u16string_view text) noexcept
{
    // E.g. "2" gives AcceptEula, while "", "5", "02" and " 1" all fall back to AcquireFromVendor.
    if (text.size() == 1 && text[0] >= u'0' && text[0] <= u'4')
    {
        return static_cast<DownloadMethod>(text[0] - u'0');
    }
    return DownloadMethod::AcquireFromVendor;
}

} // namespace QVDeployment
