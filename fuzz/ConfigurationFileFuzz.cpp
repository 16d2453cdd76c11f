// A configuration file as the program reads it beside its executable: the document loaded from a
// file, the "system.diagnostics" section (shared listeners, sources with their listener
// references, switches) and the declared "qv/qv.diagnostics" section with its log directory,
// whose "|NAME|" tokens are expanded. No listener is created: the file's listeners could write
// anywhere.

#include "QVCore/Configuration/CConfiguration.h"
#include "QVCore/Diagnostics/Configuration/CQVDiagnosticsSection.h"
#include "QVCore/Diagnostics/Configuration/CSystemDiagnosticsSection.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

using QVCore::Configuration::CConfiguration;
using namespace QVCore::Diagnostics::Configuration;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QVFuzz::CScratchFolder scratch;
    const std::u16string path = QVCore::CString::ToWideChar(scratch.Write("app.config", data, size).string());
    QVFuzz::Try(
        [&]
        {
            const QVXml::CXmlDocument document = CConfiguration::LoadDocument(path.c_str());
            QVFuzz::Try(
                [&]
                {
                    CSystemDiagnosticsSection diagnostics;
                    CConfiguration::LoadSection(document, path, u"system.diagnostics", diagnostics, false);
                    for (const CTraceListenerElement& listener : diagnostics.GetSharedListeners().Items())
                    {
                        (void)listener.GetName().size();
                        (void)listener.GetInitializeData().size();
                        (void)listener.GetMaximumFileSize();
                        (void)listener.GetMaximumNumberOfFiles();
                    }
                    for (const CTraceSourceElement& source : diagnostics.GetSources().Items())
                    {
                        (void)source.GetSwitchValue();
                        for (const CListenerReferenceElement& reference : source.GetListeners())
                        {
                            (void)reference.GetName().size();
                        }
                    }
                    for (const CSourceSwitchElement& sourceSwitch : diagnostics.GetSwitches().Items())
                    {
                        (void)sourceSwitch.GetValue();
                    }
                });
            QVFuzz::Try(
                [&]
                {
                    CQVDiagnosticsSection qv;
                    CConfiguration::LoadSection(document, path, u"qv/qv.diagnostics", qv, true);
                    const std::u16string& expanded = qv.GetLogDirectoryExpanded();
                    if (qv.GetLogDirectory().find(u'|') == std::u16string::npos)
                    {
                        QVFuzz::Require(expanded == qv.GetLogDirectory(), "a folder without tokens stays");
                    }
                });
        });
    return 0;
}
