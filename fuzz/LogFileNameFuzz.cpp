// The log file name with its "|TOKEN|" parts, as the packager's log writer and the configuration's
// log directory expand them: LOGDIRECTORY, USERNAME in any case, environment variables (a few are
// set here, so that the fuzzer finds them), lone bars and empty tokens.

#include "QVCore/CArgumentException.h"
#include "QVCore/Diagnostics/CLogWriterTraceListener.h"
#include "QVCore/Diagnostics/Configuration/CQVDiagnosticsSection.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using QVCore::Diagnostics::CLogWriterTraceListener;
using QVCore::Diagnostics::Configuration::CQVDiagnosticsSection;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool environment = []
    {
        setenv("QVFUZZ", "value", 1);
        setenv("QVFUZZ_EMPTY", "", 1);
        setenv("QVFUZZ_BARS", "|QVFUZZ|", 1);
        return true;
    }();
    (void)environment;
    const std::u16string text = QVFuzz::WideText(data, size);
    const bool hasBars = text.find(u'|') != std::u16string::npos;
    // The file name is a NUL-terminated string: it ends at the first NUL.
    const std::u16string fileName(text.c_str());
    try
    {
        const std::u16string parsed = CLogWriterTraceListener::ParseFileName(fileName.c_str());
        QVFuzz::Require(hasBars || parsed == fileName, "a name without tokens stays");
    }
    catch (const QVCore::CArgumentException& e)
    {
        // Only a token can be refused, and the message names it within the whole file name.
        QVFuzz::RequireMessage(e, hasBars);
    }
    catch (const QVCore::CException& e)
    {
        // USERNAME looks the account up; LOGDIRECTORY reads the configuration.
        QVFuzz::RequireMessage(e, hasBars);
    }
    const std::u16string replaced = CQVDiagnosticsSection::ReplaceTokens(text, [](const std::u16string& token)
                                                                         { return u"<" + token + u">"; });
    QVFuzz::Require(replaced.size() >= text.size() || hasBars, "text without tokens keeps its length");
    QVFuzz::Require(hasBars || replaced == text, "text without tokens stays");
    return 0;
}
