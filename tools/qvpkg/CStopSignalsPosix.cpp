#include "CStopSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>

namespace qvpkg
{

namespace
{
constexpr int kSignals[] = {SIGINT, SIGTERM};
// Threads of the library may take the two signals at once: the first to set this is the one noted.
std::atomic<int> g_received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler's flag must be lock-free");
// Which of kSignals have the handler; one the process was started ignoring stays ignored.
volatile std::sig_atomic_t g_handled[std::size(kSignals)] = {};

void SetAction(int signal, void (*handler)(int))
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Restarted calls leave the library's reads and writes undisturbed.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

// Only what is safe in a handler: note the first signal and hand the next ones to the system; a
// second one that got here all the same ends the process as its default action would.
void Note(int signal)
{
    const int savedErrno = errno;
    int none = 0;
    const bool first = g_received.compare_exchange_strong(none, signal);
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
    {
        if (g_handled[i] != 0)
        {
            SetAction(kSignals[i], SIG_DFL);
        }
    }
    if (!first)
    {
        // Blocked in this handler; delivered, with its default action, as the handler returns.
        raise(signal);
    }
    errno = savedErrno;
}
} // namespace

struct CStopSignals::impl
{
    struct sigaction previous[std::size(kSignals)]{};
};

CStopSignals::CStopSignals() : impl_(std::make_unique<impl>())
{
    g_received.store(0);
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
    {
        sigaction(kSignals[i], nullptr, &impl_->previous[i]);
        g_handled[i] = impl_->previous[i].sa_handler != SIG_IGN ? 1 : 0;
        if (g_handled[i] != 0)
        {
            SetAction(kSignals[i], Note);
        }
    }
}

CStopSignals::~CStopSignals()
{
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
    {
        if (g_handled[i] != 0)
        {
            g_handled[i] = 0;
            sigaction(kSignals[i], &impl_->previous[i], nullptr);
        }
    }
}

int CStopSignals::Received() const noexcept
{
    return g_received.load();
}

} // namespace qvpkg
