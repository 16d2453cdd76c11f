#include "Opc/CContainerException.h"
#include "QVCore/CArgumentException.h"
#include "QVCore/CExceptions.h"
#include "QVCore/CString.h"
#include "QVCore/IO/CIOException.h"
#include "QVWin32/CComException.h"
#include "QVWin32/CWin32Exception.h"
#include "QVXml/CXmlException.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>

using namespace QVCore;

namespace
{

std::string Narrow(const std::u16string& text)
{
    return CString::ToMultiByte(text);
}

TEST(CException, ArgumentFamilyComposesMessages)
{
    CArgumentNullException nullPath(u"path", std::nullopt, QV_SITE(u"F"));
    EXPECT_EQ(u"'Argument cannot be null': parameter name: 'path'", nullPath.GetMessage());
    EXPECT_EQ(0x80070057u, nullPath.GetCode());

    CArgumentException noParam(u"", u"plain", QV_SITE(u"F"));
    EXPECT_EQ(u"plain", noParam.GetMessage());

    CArgumentOutOfRangeException noValue(u"count", std::nullopt, u"too big", QV_SITE(u"F"));
    EXPECT_EQ(u"'too big: argument is out of range, actual value was <null>': parameter name: 'count'",
              noValue.GetMessage());

    CArgumentOutOfRangeException noMessage(u"maximumFileSize", u"0", std::nullopt, QV_SITE(u"F"));
    EXPECT_EQ(u"'(null): argument is out of range, actual value was 0': parameter name: 'maximumFileSize'",
              noMessage.GetMessage());
    EXPECT_EQ(u"0", noMessage.GetActualValue().value());
}

TEST(CException, CodesAndComposedMessagesOfEachClass)
{
    struct SCase
    {
        std::function<std::unique_ptr<CException>()> make;
        std::uint32_t code;
        const char16_t* message;
    };
    const SCase cases[] = {
        {[] { return std::make_unique<CInvalidOperationException>(u"Not initialized", QV_SITE(u"F")); },
         0x80131509, u"Not initialized"},
        {[] { return std::make_unique<CNotSupportedException>(std::nullopt, QV_SITE(u"F")); }, 0xF3351BB6,
         u""},
        {[] { return std::make_unique<CNotImplementedException>(std::nullopt, QV_SITE(u"N::C::M")); },
         0x80004001, u"'(null)': the method 'N::C::M' is not implemented"},
        {[] { return std::make_unique<CFormatException>(u"bad", QV_SITE(u"F")); }, 0x80131537, u"bad"},
        {[] { return std::make_unique<IO::CIOException>(-5, u"inflate failed", QV_SITE(u"F")); },
         static_cast<std::uint32_t>(-5), u"inflate failed: '-5'"},
        {[] { return std::make_unique<QVWin32::CWin32Exception>(2, u"Could not open", QV_SITE(u"F")); }, 2,
         u"Could not open: Error 2: The system cannot find the file specified."},
        {[] { return std::make_unique<QVWin32::CWin32Exception>(2, std::nullopt, QV_SITE(u"F")); }, 2,
         u"Error 2: The system cannot find the file specified."},
        {[] { return std::make_unique<QVWin32::CWin32Exception>(0xDEAD, u"", QV_SITE(u"F")); }, 0xDEAD,
         u"Unknown error: 57005"},
        {[] { return std::make_unique<QVXml::CXmlException>(0xC00CEE2D, u"syntax", QV_SITE(u"F")); },
         0xC00CEE2D, u"syntax: Unknown error: 3222072877"},
        {[] { return std::make_unique<QVWin32::CComException>(0x80004005, u"call", QV_SITE(u"F")); },
         0x80004005, u"call: Unspecified error"},
        {[] { return std::make_unique<QVWin32::CComException>(0x80040201, std::nullopt, QV_SITE(u"F")); },
         0x80040201, u"IDispatch error #1"},
        {[] { return std::make_unique<QVWin32::CComException>(0x80040200, std::nullopt, QV_SITE(u"F")); },
         0x80040200, u"Unknown error 0x80040200"},
        {[] { return std::make_unique<Opc::CContainerException>(5, u"open", QV_SITE(u"F")); }, 5,
         u"open: Zip error: 5."},
        {[] { return std::make_unique<Opc::CContainerException>(0, u"open", QV_SITE(u"F")); }, 0, u"open"},
        {[] { return std::make_unique<Opc::CContainerException>(7, std::nullopt, QV_SITE(u"F")); }, 7,
         u"Zip error: 7."},
    };
    for (const auto& c : cases)
    {
        auto e = c.make();
        EXPECT_EQ(c.code, e->GetCode());
        EXPECT_EQ(std::u16string(c.message), e->GetMessage());
    }
}

TEST(CException, RaiseSiteKeepsFileNameOnlyAndFunction)
{
    CException e(u"m", CRaiseSite{CStackTrace::Capture(), u"Q::F", "C:\\dir/sub\\file.cpp", 42});
    EXPECT_EQ(u"file.cpp", e.GetFile());
    EXPECT_EQ(u"Q::F", e.GetFunction());
    EXPECT_EQ(42u, e.GetLine());
    CException bare(std::nullopt, CRaiseSite{CStackTrace::Capture(), nullptr, nullptr, 0});
    EXPECT_EQ(u"", bare.GetMessage());
    EXPECT_EQ(u"", bare.GetFunction());
    EXPECT_EQ(u"", bare.GetFile());
}

TEST(CException, ToStringNamesClassSiteMessageAndFrames)
{
    CArgumentNullException e(u"path", std::nullopt, QV_SITE(u"F"));
    const std::string text = Narrow(e.ToString());
    const std::regex shape("class QVCore::CArgumentNullException at CExceptionTests\\.cpp:[0-9]+: "
                           "'Argument cannot be null': parameter name: 'path'"
                           "(\n    ([^\n+]+\\+0x[0-9a-f]+|0x[0-9a-f]+))+");
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
#ifdef _WIN32
    EXPECT_NE(std::string::npos, text.find("test_NativeFramework_QVCore_QVCore.exe+0x")) << text;
#else
    EXPECT_NE(std::string::npos, text.find("test_NativeFramework_QVCore_QVCore+0x")) << text;
#endif
    EXPECT_EQ(&e.ToString(), &e.ToString());
    EXPECT_FALSE(e.GetStack().frames.empty());
}

TEST(CException, CloneAndThrowKeepTheDynamicType)
{
    const std::unique_ptr<CException> originals[] = {
        std::make_unique<CArgumentOutOfRangeException>(u"p", u"3", u"m", QV_SITE(u"F")),
        std::make_unique<QVWin32::CWin32Exception>(5, u"m", QV_SITE(u"F")),
        std::make_unique<CNotImplementedException>(u"x", QV_SITE(u"F")),
    };
    for (const auto& original : originals)
    {
        const std::u16string text = original->ToString();
        std::unique_ptr<CException> copy = original->Clone();
        EXPECT_EQ(typeid(*original), typeid(*copy));
        EXPECT_EQ(text, copy->ToString());
        try
        {
            copy->Throw();
        }
        catch (const CException& thrown)
        {
            EXPECT_EQ(typeid(*original), typeid(thrown));
            EXPECT_EQ(text, thrown.ToString());
        }
    }
}

} // namespace
