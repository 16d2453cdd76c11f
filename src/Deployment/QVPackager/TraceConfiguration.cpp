#include "QVPackager/TraceConfiguration.h"

#include "QVCore/Diagnostics/CLogWriterTraceListener.h"
#include "QVCore/Diagnostics/CTraceListenerManager.h"
#include "QVCore/Diagnostics/CTraceSource.h"
#include "QVCore/IO/CPath.h"
#include "QVWin32/CWin32Exception.h"
#include "QVWin32/SystemErrors.h"

#include <mutex>

namespace QVPackager
{

namespace
{
using QVWin32::kErrorFileNotFound;
// The listener's own spelling of "no size limit".
constexpr std::int64_t kUnlimitedSize = -1;

struct STraceConfiguration
{
    std::recursive_mutex lock;
    bool configured = false;
};

STraceConfiguration& ProcessTraceConfiguration()
{
    static STraceConfiguration configuration;
    return configuration;
}

std::u16string FullLogPath(const std::u16string& logPath)
{
    const std::u16string full = QVCore::IO::CPath::GetFullPath(logPath.c_str());
    try
    {
        return QVCore::IO::CPath::NormalizePath(full.c_str());
    }
    catch (const QVWin32::CWin32Exception& error)
    {
        // Normalising needs the file, which the listener creates only with its first record.
        if (error.GetCode() != kErrorFileNotFound)
        {
            throw;
        }
        return full;
    }
}
} // namespace

void ConfigureTraceLogOnce(std::uint32_t level, std::u16string& logPath, std::uint32_t maxFileCount,
                           std::uint64_t maxSize)
{
    STraceConfiguration& configuration = ProcessTraceConfiguration();
    std::lock_guard guard(configuration.lock);
    if (level == 0 || configuration.configured)
    {
        return;
    }
    // The level comes first, so that a log that cannot be set up is itself traced through the
    // listeners the configuration file gives the source.
    auto& source = QVCore::Diagnostics::CTraceSource::Packager.Get();
    source.GetSwitch().SetLevel(static_cast<QVCore::Diagnostics::SourceLevels>(level));
    // Tokens are replaced before the path is made full: a token that stands for an absolute folder
    // would otherwise be appended to the current directory.
    logPath = QVCore::Diagnostics::CLogWriterTraceListener::ParseFileName(logPath.c_str());
    try
    {
        logPath = FullLogPath(logPath);
    }
    catch (const QVWin32::CWin32Exception& error)
    {
        if (error.GetCode() != kErrorFileNotFound)
        {
            throw;
        }
    }
    source.AddListener(QVCore::Diagnostics::CTraceListenerManager::GetTraceListener(
        logPath.c_str(), maxSize == 0 ? kUnlimitedSize : static_cast<std::int64_t>(maxSize), maxFileCount));
    configuration.configured = true;
}

} // namespace QVPackager
