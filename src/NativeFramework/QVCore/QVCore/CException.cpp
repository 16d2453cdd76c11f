/*
 * Holds the data common to every exception: a code, a message, and the raising site's stack,
 * function, file name and line. The message-only constructor uses kEFail as the code. ToString
 * formats a catalogue message once and caches it.
 */
#include "QVCore/CException.h"

#include "QVCore/CMessageCatalogue.h"
#include "QVCore/CString.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace QVCore
{

namespace
{
constexpr std::uint32_t kEFail = 0x80004005;

std::u16string FileNameOf(const char* path)
{
    if (path == nullptr)
    {
        return {};
    }
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
    {
        // Keeps only what follows the last '\\', '/' or ':', e.g. "src/a/CFoo.cpp" gives
        // "CFoo.cpp"; a null path gives empty text.
        if (*p == '\\' || *p == '/' || *p == ':')
        {
            name = p + 1;
        }
    }
    return CString::FromUtf8Lenient(name);
}

// The type name in the form the Windows run-time type information gives it ("class N::C"), so
// that traces read the same on both platforms.
std::string ClassNameOf(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    // If demangling fails, the raw type.name() string is used; the unique_ptr frees the buffer
    // from __cxa_demangle.
    return std::string("class ") + (status == 0 && demangled ? demangled.get() : type.name());
}
} // namespace

CException::CException(std::optional<std::u16string> message, CRaiseSite site)
    : CException(kEFail, std::move(message), std::move(site))
{
}

CException::CException(std::uint32_t code, std::optional<std::u16string> message, CRaiseSite site)
    : code_(code), message_(message ? std::move(*message) : std::u16string()), stack_(std::move(site.stack)),
      function_(site.function ? site.function : u""), file_(FileNameOf(site.file)), line_(site.line)
{
}

CException::~CException() = default;

std::unique_ptr<CException> CException::Clone() const
{
    return std::make_unique<CException>(*this);
}

void CException::Throw() const
{
    throw CException(*this);
}

const std::u16string& CException::GetMessage() const
{
    return message_;
}

const std::u16string& CException::ToString() const
{
    // Built on first call, then reused; typeid(*this) names the most derived type.
    if (!text_)
    {
        text_ = CString::Format(LoadMessage(IDS_EXCEPTION_TOSTRING), ClassNameOf(typeid(*this)), file_,
                                static_cast<std::int32_t>(line_), GetMessage(), stack_.ToText());
    }
    return *text_;
}

} // namespace QVCore
