// The one loop that takes results from a streaming device: the next result until a
// deadline, a stop request or the end of the stream, waiting one slice at a time so
// that a stop request is seen within a slice.
#ifndef HOST_RESULT_PUMP_H
#define HOST_RESULT_PUMP_H

#include <chrono>
#include <functional>

#include "KtTavixDevice.h"

// Longest single wait for a result (milliseconds): how long a stop request may go unseen.
constexpr unsigned int kResultWaitSliceMs = 100;

// How a call of CResultPump::Next ended.
enum class EPumpEvent
{
    eResult,   // a result was taken
    eIdle,     // none within the slice: KT_E_TIMEOUT, KT_E_RESULT_QUEUE_EMPTY, or KT_E_RECOVERING while
               // the connection is restored
    eStopped,  // the stop request was set
    eDeadline, // the deadline passed
    eEnd,      // the stream was stopped (KT_E_STREAM_STOPPED)
    eFailed    // the wait failed with another code
};

// Thread safety: one thread at a time; stopRequested is called on that thread.
class CResultPump
{
public:
    using Clock = std::chrono::steady_clock;

    // device is not owned and must outlive the pump. stopRequested (when set) is asked
    // before every wait.
    explicit CResultPump(IKtTavixDevice* device, std::function<bool()> stopRequested = nullptr,
                         Clock::time_point deadline = Clock::time_point::max());

    // Waits up to one slice (less when the deadline is nearer) for the next result.
    // On eResult *result holds one reference for the caller; otherwise it is null. code
    // (when given) gets the device's code of the wait (KT_OK for a result).
    EPumpEvent Next(IKtDetectResult** result, int* code = nullptr);

    void SetDeadline(Clock::time_point deadline) { m_deadline = deadline; }

private:
    IKtTavixDevice* m_device; // not owned
    std::function<bool()> m_stopRequested;
    Clock::time_point m_deadline;
};

#endif
