#include "CStopSignals.h"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace qvpkg
{

namespace
{
// The console's handlers run on a thread the system starts for each event: the first to set this
// is the one noted.
std::atomic<int> g_received{0};

// Ctrl+C stands for SIGINT and Ctrl+Break for SIGTERM. The first is noted and taken; a second one
// goes on to the system's own handler, which ends the process at once. Closing the console, logging
// off and shutting down are left to the system, which ends the process whatever a handler says. A
// process started with Ctrl+C ignored is not called for it, so it stays ignored.
BOOL WINAPI Note(DWORD event)
{
    const int signal = event == CTRL_C_EVENT ? SIGINT : event == CTRL_BREAK_EVENT ? SIGTERM : 0;
    int none = 0;
    return signal != 0 && g_received.compare_exchange_strong(none, signal) ? TRUE : FALSE;
}
} // namespace

struct CStopSignals::impl
{
};

CStopSignals::CStopSignals() : impl_(std::make_unique<impl>())
{
    g_received.store(0);
    ::SetConsoleCtrlHandler(Note, TRUE);
}

CStopSignals::~CStopSignals()
{
    ::SetConsoleCtrlHandler(Note, FALSE);
}

int CStopSignals::Received() const noexcept
{
    return g_received.load();
}

} // namespace qvpkg
