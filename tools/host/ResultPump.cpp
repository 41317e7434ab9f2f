/*
 * Makes one bounded wait per call and sorts its outcome into an event. The stop request is checked
 * before the deadline, so it wins when both apply, and neither case touches the device.
 */
#include "tools/host/ResultPump.h"

#include <algorithm>

#include "KtResultCodes.h"

CResultPump::CResultPump(IKtTavixDevice* device, std::function<bool()> stopRequested, Clock::time_point deadline)
    : m_device(device), m_stopRequested(std::move(stopRequested)), m_deadline(deadline)
{
}

EPumpEvent CResultPump::Next(IKtDetectResult** result, int* code)
{
    *result = nullptr;
    if (code)
        *code = KT_OK;
    if (m_stopRequested && m_stopRequested())
        return EPumpEvent::eStopped;
    const Clock::time_point now = Clock::now();
    if (now >= m_deadline)
        return EPumpEvent::eDeadline;
    unsigned int sliceMs = kResultWaitSliceMs;
    if (m_deadline != Clock::time_point::max())
    {
        // With 250 ms left the wait is the full 100 ms, with 30 ms left it is 30. Less than a
        // millisecond rounds down to 0 and is raised to 1.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - now).count();
        sliceMs = static_cast<unsigned int>(std::max<long long>(1, std::min<long long>(left, kResultWaitSliceMs)));
    }
    const int waited = m_device->GetAutoDetectResult(result, sliceMs);
    if (code)
        *code = waited;
    if (waited == KT_OK && *result)
        return EPumpEvent::eResult;
    KtSafeRelease(result);
    if (waited == KT_E_TIMEOUT || waited == KT_E_RECOVERING || waited == KT_E_RESULT_QUEUE_EMPTY)
        return EPumpEvent::eIdle;
    return waited == KT_E_STREAM_STOPPED ? EPumpEvent::eEnd : EPumpEvent::eFailed;
}
