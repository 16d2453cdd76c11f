#include "Include/GuardBoundary.h"
#include "QVCore/CString.h"
#include "QVPackager.hpp"
#include "QVWin32/SystemErrors.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

using namespace QVCore;

namespace
{

// Every code the C++ header has a text for carries the library's own text for that code (the one
// its traces and error messages show). The scan covers the codes without facility and every
// failure code of the facilities below 16 (null, RPC, Win32, security and the rest).
TEST(HResultText, TextsAreTheLibrarysOwn)
{
    std::vector<std::uint32_t> known;
    const auto check = [&](std::uint32_t code)
    {
        const char* text = QVPackager::HResultText(static_cast<HRESULT>(code));
        if (text == nullptr)
        {
            return;
        }
        known.push_back(code);
        const auto library = QVWin32::SystemErrorText(code);
        ASSERT_TRUE(library) << std::hex << code << " has no text in the library";
        EXPECT_EQ(text, CString::ToMultiByte(std::u16string(*library))) << std::hex << code;
    };
    for (std::uint32_t code = 0; code <= 0xFFFF; ++code)
    {
        check(code);
    }
    for (std::uint32_t code = 0x80000000u; code <= 0x800FFFFFu; ++code)
    {
        check(code);
    }
    // The header knows at least the codes of the boundary test below; the scan reached them.
    EXPECT_GE(known.size(), 9u);
}

// The codes the interface methods return of themselves, and those the error boundary maps whole
// classes of failure to, all have a text in the header. (A Win32, COM or XML failure keeps its own
// code, which the header may not know; it then shows the bare number.)
TEST(HResultText, CodesTheBoundaryReturnsAreKnown)
{
    const std::function<void()> bodies[] = {
        [] {},
        [] { throw CArgumentNullException(u"path", std::nullopt, QV_SITE(u"F")); },
        [] { throw CFormatException(u"bad digits", QV_SITE(u"F")); },
        [] { throw CInvalidOperationException(u"Not initialized", QV_SITE(u"F")); },
        [] { throw CNotImplementedException(std::nullopt, QV_SITE(u"N::F")); },
        [] { throw CNotSupportedException(u"no", QV_SITE(u"F")); },
        [] { throw CTimeoutException(u"late", QV_SITE(u"F")); },
        [] { throw std::runtime_error("narrow text"); },
    };
    std::vector<HRESULT> codes = {E_POINTER, E_NOINTERFACE, E_INVALIDARG};
    for (const auto& body : bodies)
    {
        codes.push_back(QVPackager::GuardBoundary(u"N::Method", body));
    }
    for (const HRESULT code : codes)
    {
        EXPECT_NE(nullptr, QVPackager::HResultText(code)) << std::hex << static_cast<std::uint32_t>(code);
    }
}

} // namespace
