#pragma once

#include <memory>

namespace qvpkg
{

// While the object lives, SIGINT and SIGTERM only note that they came, so that a long command can
// stop at a point of its choosing and say what it did. The first of them puts both back to their
// default action: a second one ends the process at once. The previous actions return when the
// object goes away. On Windows the console's Ctrl+C stands for SIGINT and Ctrl+Break for SIGTERM.
class CStopSignals
{
public:
    CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;
    ~CStopSignals();

    // The signal that came, 0 while none has.
    int Received() const noexcept;
    // The exit code of a process that a signal stopped: 128 + the signal (130 SIGINT, 143 SIGTERM).
    static int ExitCode(int signal) noexcept { return 128 + signal; }

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

} // namespace qvpkg
