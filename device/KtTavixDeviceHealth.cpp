// Stream health, host time and the frame tap as the host reaches them: the exported
// functions of KtStreamStats.h.
#include <cstddef>

#include "KtResultCodes.h"
#include "KtStreamStats.h"
#include "device/KtTavixDeviceFacade.h"
#include "results/KtResultHostTime.h"

namespace
{
// The smallest record a caller may pass: its size and reserved fields.
constexpr unsigned int kMinStatsBytes = offsetof(SKtStreamStats, framesReceived);
}

void CKtTavixDevice::GetStreamStats(SKtStreamStats& stats)
{
    // This count is kept by the command session, not the stream engine, so it is fetched
    // separately and passed to Fill with the queue's figures.
    const unsigned long long undelivered = m_session.ObjectReportsUndelivered();
    m_stream->GetMonitor().Fill(stats, m_stream->GetResultQueue().Dropped(), m_stream->GetResultQueue().Depth(),
                                undelivered);
}

int KtGetStreamStats(IKtDevice* device, SKtStreamStats* stats)
{
    CKtTavixDevice* tavix = CKtTavixDevice::FromDevice(device);
    // The caller must set stats->size before the call. It is read only after the null test, and a
    // record too short for the size and reserved fields is refused.
    if (!tavix || !stats || stats->size < kMinStatsBytes)
        return KT_E_ARGUMENT;
    tavix->GetStreamStats(*stats);
    return KT_OK;
}

int KtGetResultHostTime(IKtDetectResult* result, unsigned long long* hostTime)
{
    if (!result || !hostTime)
        return KT_E_ARGUMENT;
    const CKtResultHostTime* stamped = KtResultHostTimeOf(result);
    // A result without a stamp and one stamped 0 are both reported as missing, and *hostTime is
    // left unchanged.
    if (!stamped || stamped->GetHostTime() == 0)
        return KT_E_DATA_MISSING;
    *hostTime = stamped->GetHostTime();
    return KT_OK;
}

int KtMapSensorTime(IKtDevice* device, unsigned long long sensorTime, unsigned long long* hostTime)
{
    CKtTavixDevice* tavix = CKtTavixDevice::FromDevice(device);
    if (!tavix || !hostTime)
        return KT_E_ARGUMENT;
    // Works on a local copy of the fit, so the sample test and the mapping use the same state.
    const SKtClockFitState fit = tavix->GetStreamMonitor().GetClockFit().Read();
    // Without samples there is no fit to map with, so *hostTime is not written.
    if (fit.samples == 0)
        return KT_E_DATA_MISSING;
    *hostTime = fit.Map(sensorTime);
    return KT_OK;
}

int KtSetFrameTap(IKtDevice* device, IKtFrameTap* tap)
{
    CKtTavixDevice* tavix = CKtTavixDevice::FromDevice(device);
    if (!tavix)
        return KT_E_ARGUMENT;
    // A null tap is not refused here but passed on to the monitor.
    tavix->GetStreamMonitor().SetTap(tap);
    return KT_OK;
}
