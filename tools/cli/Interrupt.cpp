#include <signal.h>

#include <atomic>

#include "tools/cli/CommandOptions.h"

namespace
{
std::atomic<bool> g_interrupted{false};

void OnSignal(int)
{
    g_interrupted = true;
}
} // namespace

bool IsInterrupted()
{
    return g_interrupted;
}

void InstallInterruptHandlers()
{
    // One-shot: a second signal ends the program even while a command waits on the sensor.
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
