#include "Blocking.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <pybind11/pybind11.h>

#include "KtResultCodes.h"

namespace py = pybind11;

namespace
{
// What the caller and the worker share; it lives as long as either needs it.
struct SBlockingCall
{
    std::function<int()> work;
    std::mutex lock; // guards done and result
    std::condition_variable finished;
    bool done = false;
    int result = 0;
};
} // namespace

void CheckSignals()
{
    if (PyErr_CheckSignals() != 0)
        throw py::error_already_set();
}

bool RunBlocking(const std::function<int()>& work, unsigned int timeoutMs, int& result)
{
    auto call = std::make_shared<SBlockingCall>();
    call->work = work;
    std::thread worker([call] {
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
        [&] { worker.detach(); });
    if (!finished)
    {
        worker.detach();
        return false;
    }
    worker.join();
    result = call->result;
    return true;
}

int RunBlocking(const std::function<int()>& work)
{
    int result = 0;
    RunBlocking(work, 0xFFFFFFFFu, result);
    return result;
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
            slice = static_cast<unsigned int>(std::max<long long>(0, std::min<long long>(left.count(), kWaitSliceMs)));
        }
        bool succeeded = false;
        {
            py::gil_scoped_release released;
            succeeded = attempt(slice);
        }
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
