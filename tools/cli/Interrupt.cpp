#include <signal.h>

#include <atomic>

#include "tools/cli/Commands.h"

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
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
