#include "StopSignals.h"

#include <atomic>
#include <csignal>

namespace tv::render
{
namespace
{
std::atomic<int> caught { 0 };
static_assert (std::atomic<int>::is_always_lock_free, "the signal handler may only touch lock-free atomics");

void onStopSignal (int signal)
{
    int none = 0;
    if (!caught.compare_exchange_strong (none, signal))
    {
        // Asked twice: the run is busy where it cannot stop, so the signal does what it always does.
        std::signal (signal, SIG_DFL);
        std::raise (signal);
    }
}
} // namespace

void catchStopSignals()
{
    struct sigaction action
    {
    };
    action.sa_handler = onStopSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART; // file writes on the workers carry on until the run stops them
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
    {
        // One ignored on purpose (nohup, a background job) stays ignored.
        struct sigaction before
        {
        };
        if (sigaction (signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaction (signal, &action, nullptr);
    }
}

int stopSignal() { return caught.load(); }
} // namespace tv::render
