#pragma once

#include "QVCore/Diagnostics/CTraceListener.h"

#include <cstdint>
#include <memory>
#include <string>

namespace QVCore::Diagnostics
{

// Writes records to a UTF-8 log file (byte-order mark on a new file, "\r\n" after each record) and
// rotates it: before a write that would start past the maximum size, the file becomes "<name>.1",
// older numbered files move up by one and those beyond the maximum number of files are deleted.
// While open the file is held against other writers: a second writer of the same file, in this
// process or another, cannot open it and disables itself. After any failure to open or rotate, the
// listener writes nothing more for the rest of its life.
class CLogWriterTraceListener final : public CTraceListener
{
public:
    // fileName may hold tokens (ParseFileName); null or empty gives a disabled listener. A null
    // listenerName raises CArgumentNullException; a maximum size below 1 other than -1 (no limit)
    // CArgumentOutOfRangeException ("maximumFileSizem"); a maximum of 0 files
    // CArgumentOutOfRangeException ("maximumNumberOfFiles").
    CLogWriterTraceListener(const char16_t* fileName, const char16_t* listenerName,
                            std::int64_t maximumFileSize, std::uint32_t maximumNumberOfFiles);
    ~CLogWriterTraceListener() override;

    // The same argument checks, for callers that validate before creating the listener.
    static void CheckLimits(std::int64_t maximumFileSize, std::uint32_t maximumNumberOfFiles,
                            const char16_t* function);

    // Closes the file and disables the listener.
    void Close() override;

    // The expanded log path; empty once the listener is disabled.
    std::u16string GetCurrentPath() const;

    // Replaces each "|TOKEN|": "LOGDIRECTORY" by the configured log directory, "USERNAME" (any
    // case) by "<account>@<domain>", anything else by the environment variable of that name. A
    // variable that is not set raises CArgumentException ("fileName") "Invalid token '<token>' in
    // file name '<fileName>'.".
    static std::u16string ParseFileName(const char16_t* fileName);

protected:
    // Opening or rotating failures disable the listener silently; a failed write raises.
    void TraceEventCore(const CTraceRecord& record, const std::u16string& sourceName,
                        TraceEventType eventType, std::uint32_t id, const std::u16string& message) override;

private:
    class impl;
    std::unique_ptr<impl> impl_;
};

} // namespace QVCore::Diagnostics
