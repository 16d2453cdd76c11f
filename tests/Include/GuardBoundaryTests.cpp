/*
 * Runs each kind of exception through GuardBoundary and checks the HRESULT it returns and the
 * single trace entry it writes on the Packager source. A table pairs each throwing body with its
 * expected code and message. Further tests cover three more cases: a trace level that filters the
 * entry out, a body that completes, and a thrown value of no known class. That last one is traced
 * at Critical and rethrown rather than mapped to a code.
 */
#include "Include/GuardBoundary.h"
#include "QVCore/CString.h"
#include "QVCore/Configuration/CConfigurationException.h"
#include "QVNet/CSocketException.h"
#include "support/CMemoryTraceListener.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace QVCore;
using namespace QVCore::Diagnostics;
using QVPackager::GuardBoundary;
using QVTest::CTraceCapture;

namespace
{

// Boundary name passed to every call. Each expected message starts with it, and the trace record's
// function must equal it rather than the throw site 'F'.
constexpr const char16_t* kName = u"N::Method";

// One row of the table: a label for failure output, a body that throws, the code GuardBoundary
// must return and the narrow text of the trace message.
struct SClause
{
    const char* clause;
    std::function<void()> body;
    std::uint32_t hr;
    const char* message;
};

TEST(GuardBoundary, EachClauseMapsItsExceptionAndTracesIt)
{
    // Win32 codes are widened into the 0x8007 range, so 2 becomes 0x80070002 and the socket's 87
    // becomes 0x80070057. Values already in HRESULT form, from XML, COM or CWin32Exception, pass
    // through unchanged. QVCore, std and _com_error failures all return 0x80004005, the _com_error
    // one even though its own code 0x80004001 shows in the text.
    const SClause clauses[] = {
        {"argument", [] { throw CArgumentNullException(u"path", std::nullopt, QV_SITE(u"F")); }, 0x80070057,
         "N::Method argument error: 'Argument cannot be null': parameter name: 'path'"},
        {"xml hresult", [] { throw QVXml::CXmlException(0xC00CE558, u"bad", QV_SITE(u"F")); }, 0xC00CE558,
         "N::Method XML parsing error: bad: Unknown error: 3222070616"},
        {"xml win32", [] { throw QVXml::CXmlException(13, std::nullopt, QV_SITE(u"F")); }, 0x8007000D,
         "N::Method XML parsing error: Error 13: The data is invalid."},
        {"format", [] { throw CFormatException(u"bad digits", QV_SITE(u"F")); }, 0x8007000B,
         "N::Method format error: bad digits"},
        {"invalid operation", [] { throw CInvalidOperationException(u"Not initialized", QV_SITE(u"F")); },
         0x800710DD, "N::Method invalid operation: Not initialized"},
        {"not implemented", [] { throw CNotImplementedException(std::nullopt, QV_SITE(u"N::F")); },
         0x80004001, "N::Method not-implemented: '(null)': the method 'N::F' is not implemented"},
        {"not supported", [] { throw CNotSupportedException(u"no", QV_SITE(u"F")); }, 0x80070032,
         "N::Method not-supported: no"},
        {"timeout", [] { throw CTimeoutException(u"late", QV_SITE(u"F")); }, 0x800705B4,
         "N::Method timeout: late"},
        {"com", [] { throw QVWin32::CComException(0x80004003, std::nullopt, QV_SITE(u"F")); }, 0x80004003,
         "N::Method COM error: Invalid pointer"},
        {"win32", [] { throw QVWin32::CWin32Exception(2, u"open", QV_SITE(u"F")); }, 0x80070002,
         "N::Method Win32 error: open: Error 2: The system cannot find the file specified."},
        {"win32 hresult",
         [] { throw QVWin32::CWin32Exception(0x80004005, u"ATL originated", QV_SITE(u"F")); }, 0x80004005,
         "N::Method Win32 error: ATL originated: Error 2147500037: Unspecified error"},
        {"socket", [] { throw QVNet::Sockets::CSocketException(87, std::nullopt, QV_SITE(u"F")); },
         0x80070057, "N::Method Win32 error: Error 87: The parameter is incorrect."},
        {"core", [] { throw Configuration::CConfigurationException(u"cfg", QV_SITE(u"F")); }, 0x80004005,
         "N::Method QVCore exception: cfg"},
        {"std", [] { throw std::runtime_error("narrow text"); }, 0x80004005,
         "N::Method std exception: narrow text"},
        {"com error", [] { throw QVWin32::_com_error(0x80004001); }, 0x80004005,
         "N::Method ATL COM error: Not implemented"},
    };
    for (const auto& c : clauses)
    {
        // Created inside the loop so each clause gets a fresh listener; the count of 1 below is
        // per clause, not cumulative.
        CTraceCapture capture(CTraceSource::Packager, SourceLevels::Error);
        EXPECT_EQ(static_cast<HRESULT>(c.hr), GuardBoundary(kName, c.body)) << c.clause;
        const auto entries = capture.Listener().Entries();
        ASSERT_EQ(1u, entries.size()) << c.clause;
        EXPECT_EQ(c.message, CString::ToMultiByte(entries[0].message)) << c.clause;
        EXPECT_EQ(TraceEventType::Error, entries[0].eventType) << c.clause;
        EXPECT_EQ(kName, entries[0].record.function) << c.clause;
    }
}

TEST(GuardBoundary, CodeIsReturnedWhenTheTraceIsFiltered)
{
    // At Critical the Error-level entry is filtered out, yet the mapped code must still come back.
    CTraceCapture capture(CTraceSource::Packager, SourceLevels::Critical);
    EXPECT_EQ(QV_HRESULT(0x800710DDu),
              GuardBoundary(kName, [] { throw CInvalidOperationException(u"x", QV_SITE(u"F")); }));
    EXPECT_TRUE(capture.Messages().empty());
}

TEST(GuardBoundary, CompletedBodyReturnsSOkSilently)
{
    CTraceCapture capture(CTraceSource::Packager, SourceLevels::All);
    bool ran = false;
    EXPECT_EQ(S_OK, GuardBoundary(kName, [&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(capture.Messages().empty());
}

TEST(GuardBoundary, UnknownExceptionIsTracedCriticalAndRethrown)
{
    CTraceCapture capture(CTraceSource::Packager, SourceLevels::Critical);
    try
    {
        // An int matches no mapped class. The boundary must let it propagate, so reaching the next
        // line means it was swallowed.
        GuardBoundary(kName, [] { throw 42; });
        FAIL() << "not rethrown";
    }
    catch (int value)
    {
        EXPECT_EQ(42, value);
    }
    const auto entries = capture.Listener().Entries();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(u"N::Method unknown error", entries[0].message);
    EXPECT_EQ(TraceEventType::Critical, entries[0].eventType);
}

} // namespace
