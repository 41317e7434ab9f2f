/*
 * Runs blocking work while Python stays responsive to signals. RunBlocking starts a worker thread
 * that shares an SBlockingCall with the caller, and WaitInSlices waits for it in short turns
 * without the GIL, checking for signals in between. Work whose caller gives up is detached and
 * listed in g_background, where ShutDownBackgroundWork later aborts and awaits it. Callers must
 * hold the GIL when they enter RunBlocking or WaitInSlices.
 */
#include "Blocking.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <pybind11/pybind11.h>

#include "KtResultCodes.h"

namespace py = pybind11;

namespace
{
// What the caller and the worker share; it lives as long as either needs it.
struct SBlockingCall
{
    std::function<int()> work;
    std::function<void()> abort;
    std::mutex lock; // guards done and result
    std::condition_variable finished;
    bool done = false;
    int result = 0;
};

// The calls whose callers stopped waiting (finished ones are pruned as new ones come).
std::mutex g_backgroundLock; // guards g_background
std::vector<std::shared_ptr<SBlockingCall>> g_background;

bool IsDone(SBlockingCall& call)
{
    std::lock_guard<std::mutex> guard(call.lock);
    return call.done;
}

void KeepInBackground(const std::shared_ptr<SBlockingCall>& call)
{
    std::lock_guard<std::mutex> guard(g_backgroundLock);
    g_background.erase(std::remove_if(g_background.begin(), g_background.end(),
                                      [](const std::shared_ptr<SBlockingCall>& kept) { return IsDone(*kept); }),
                       g_background.end());
    g_background.push_back(call);
}
} // namespace

void CheckSignals()
{
    if (PyErr_CheckSignals() != 0)
        throw py::error_already_set();
}

bool RunBlocking(const std::function<int()>& work, unsigned int timeoutMs, int& result,
                 const std::function<void()>& abort)
{
    auto call = std::make_shared<SBlockingCall>();
    call->work = work;
    call->abort = abort;
    std::thread worker([call] {
        // Stands when work throws, since code is then never assigned.
        int code = KT_E_EXCEPTION;
        try
        {
            code = call->work();
        }
        catch (...)
        {
            // Reported as the code: an exception must not leave the worker thread.
        }
        std::lock_guard<std::mutex> guard(call->lock);
        call->result = code;
        call->done = true;
        call->finished.notify_all();
    });
    const bool finished = WaitInSlices(
        timeoutMs,
        [&](unsigned int sliceMs) {
            std::unique_lock<std::mutex> guard(call->lock);
            return call->finished.wait_for(guard, std::chrono::milliseconds(sliceMs), [&] { return call->done; });
        },
        [&] {
            // An exception is about to unwind RunBlocking, and destroying a std::thread that is
            // still joinable would end the process.
            worker.detach();
            KeepInBackground(call);
        });
    if (!finished)
    {
        worker.detach();
        KeepInBackground(call);
        return false;
    }
    // done is set, so join() takes only the moment the thread needs to end, and result can then be
    // read without the lock.
    worker.join();
    result = call->result;
    return true;
}

int RunBlocking(const std::function<int()>& work, const std::function<void()>& abort)
{
    int result = 0;
    RunBlocking(work, 0xFFFFFFFFu, result, abort);
    return result;
}

void ShutDownBackgroundWork(unsigned int waitMs)
{
    std::vector<std::shared_ptr<SBlockingCall>> calls;
    {
        std::lock_guard<std::mutex> guard(g_backgroundLock);
        // Taking the list out lets the aborts and waits below run without g_backgroundLock.
        calls.swap(g_background);
    }
    for (const auto& call : calls)
        if (call->abort && !IsDone(*call))
            call->abort();
    // One deadline for all calls: with waitMs 2000 and three calls the waits together last about 2
    // seconds, not 6.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (const auto& call : calls)
    {
        std::unique_lock<std::mutex> guard(call->lock);
        call->finished.wait_until(guard, deadline, [&] { return call->done; });
    }
}

bool WaitInSlices(unsigned int totalMs, const std::function<bool(unsigned int sliceMs)>& attempt,
                  const std::function<void()>& onSignal)
{
    const bool forever = totalMs == 0xFFFFFFFFu;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(forever ? 0 : totalMs);
    for (;;)
    {
        unsigned int slice = kWaitSliceMs;
        if (!forever)
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // The clamp keeps a passed deadline from turning into a huge unsigned value. A totalMs
            // of 120 gives slices of about 50, 50 and 20; 0 still gives an attempt, with slice 0.
            slice = static_cast<unsigned int>(std::max<long long>(0, std::min<long long>(left.count(), kWaitSliceMs)));
        }
        bool succeeded = false;
        {
            py::gil_scoped_release released;
            succeeded = attempt(slice);
        }
        // Success wins over a pending signal, so a result already obtained is not lost.
        if (succeeded)
            return true;
        if (PyErr_CheckSignals() != 0)
        {
            if (onSignal)
                onSignal();
            throw py::error_already_set();
        }
        if (!forever && std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}
