// The detection stream: start and stop, streamed results and their queue, the data
// callback path, and the unwrapping of the sensor's time stamp and frame counters.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "KtResultCodes.h"
#include "device/KtTavixDevice.h"
#include "framework/KtByteReader.h"
#include "protocol/KtPackageParser.h"
#include "results/KtResultDataHeader.h"
#include "results/KtResultHostTime.h"

namespace
{
constexpr unsigned int kNoRawValue = 0xFFFFFFFFu;
// m_detectType of a device whose host has selected none.
constexpr unsigned int kNoDetectType = 0xFFFFFFFFu;
// A step back of at most this many first steps is taken for a counter that stepped back.
constexpr unsigned int kMaxBackSteps = 19;

// Clock variants 0, 1 and 2; the others use the tables of variant 0.
constexpr unsigned int kClockVariants = 3;
const unsigned int g_nTavixMaxTimeStamp[kClockVariants] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0x7FFFFu};
const unsigned int g_nTavixMaxFrameIndex[kClockVariants] = {0x1000u, 0x1000u, 0x1000u};
const double g_dTavixTimeStampFactor[kClockVariants] = {1.0, 2e-8, 1e-6};

// Ticks to microseconds, rounded half away from zero.
unsigned long long TicksToMicroseconds(unsigned long long ticks, double secondsPerTick)
{
    double value = static_cast<double>(ticks) * secondsPerTick * 1000000.0;
    value += value > 0 ? 0.5 : -0.5;
    return static_cast<unsigned long long>(value);
}
}

bool CKtTavixDevice::IsAutoDetecting()
{
    return !m_streamIdle;
}

int CKtTavixDevice::PreAutoDetect()
{
    return 0;
}

int CKtTavixDevice::GetAutoDetectBlock(IKtLaserEyeResultBlock** out, unsigned int timeout)
{
    (void)timeout;
    if (out)
        *out = nullptr;
    return KT_E_NOT_SUPPORTED;
}

void CKtTavixDevice::_ResetTimeStamp()
{
    std::lock_guard<std::mutex> lock(m_timeStampLock);
    m_tickCount = 0;
    m_frameCount = 0;
    m_lastRawFrameIndex = kNoRawValue;
    m_lastRawTimeStamp = kNoRawValue;
    m_tickStep = 0;
}

int CKtTavixDevice::StartDetect(unsigned int unused)
{
    (void)unused;
    if (IsAutoDetecting())
        return KT_E_STREAMING;
    int result = _UpdateQMatrix();
    if (result != 0)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Update QMatrix Failed");
        return result;
    }
    result = _ExecuteCmd(eCmdStopStream, nullptr, 0, g_nTavixWaitForever);
    if (result != 0)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Start Detect Failed");
        return result;
    }
    _ResetTimeStamp();
    m_streamMonitor.OnStreamStart();
    m_resultQueue.Clear();
    _SwitchRecvMode(true);
    m_streamIdle = false;
    result = _ExecuteWord(eCmdStartDetect, 1);
    if (result != 0)
    {
        _SwitchRecvMode(false);
        m_streamIdle = true;
    }
    return result;
}

int CKtTavixDevice::StopDetect()
{
    const int result = _ExecuteWord(eCmdStopDetect, 0);
    if (result == 0)
    {
        _SwitchRecvMode(false);
        m_streamIdle = true;
        _WakeResultWaiters(KT_E_STREAM_STOPPED);
    }
    return result;
}

void CKtTavixDevice::_WakeResultWaiters(int code)
{
    m_resultQueue.Wake(code);
}

int CKtTavixDevice::BeginGetAutoDetect(IKtEyeDeviceDataCallBack* callBack, IKtSignal** signal)
{
    (void)signal;
    {
        std::lock_guard<std::mutex> lock(m_resultLock);
        m_dataCallBack = callBack;
    }
    return StartDetect(0);
}

int CKtTavixDevice::EndGetAutoDetect()
{
    const int result = StopDetect();
    if (result == 0)
    {
        // Once this returns the host may free the callback: a call in progress ends first.
        std::unique_lock<std::mutex> lock(m_resultLock);
        m_dataCallBack = nullptr;
        ++m_callBackEnders;
        m_callBackIdle.wait(lock, [this] { return m_dataCallBackCalls == 0; });
        --m_callBackEnders;
    }
    return result;
}

int CKtTavixDevice::GetAutoDetectResult(IKtDetectResult** out, unsigned int timeout)
{
    if (!out)
        return KT_E_DATA_MISSING;
    int result = 0;
    // The receive thread cannot wait for the results it is to deliver itself.
    if (_OnCallbackThread())
        result = m_resultQueue.TryTake(out) ? 0 : KT_E_CALLBACK_THREAD;
    else
        result = m_resultQueue.Take(out, timeout);
    if (result == 0)
        m_streamMonitor.OnTaken();
    else if (result == KT_E_TIMEOUT && m_recovering)
        result = KT_E_RECOVERING;
    return result;
}

bool CKtTavixDevice::_ProcessTimeStamp(unsigned int rawTimeStamp, unsigned int rawFrameIndex,
                                       unsigned long long& timeStamp, unsigned long long& frameIndex)
{
    const unsigned int variant = m_clockVariant < kClockVariants ? m_clockVariant : 0;
    const unsigned int maxTimeStamp = g_nTavixMaxTimeStamp[variant];
    const unsigned int maxFrameIndex = g_nTavixMaxFrameIndex[variant];
    const double factor = g_dTavixTimeStampFactor[variant];
    const unsigned int t = rawTimeStamp;
    const unsigned int f = rawFrameIndex;
    bool wrongStep = false;

    std::lock_guard<std::mutex> lock(m_timeStampLock);
    if (m_lastRawTimeStamp == kNoRawValue)
    {
        m_tickCount = t;
        m_frameCount = f;
        timeStamp = TicksToMicroseconds(m_tickCount, factor);
        frameIndex = m_frameCount;
    }
    else
    {
        const unsigned int last = m_lastRawTimeStamp;
        unsigned int forward = 0;
        unsigned int backward = 0;
        if (last <= t)
        {
            forward = t - last;
            backward = (maxTimeStamp - t) + last;
        }
        else
        {
            forward = t + (maxTimeStamp - last);
            backward = last - t;
        }
        unsigned int step = forward;
        bool stepBack = false;
        if (forward > backward)
        {
            KtLogUtils::PrintLog(KtLogUtils::eLogWarning, "Device %p: ErrorData TimeStamp %u, OriTimeStamp %u \r\n",
                                 static_cast<void*>(this), last, t);
            if (m_tickStep != 0 && backward / m_tickStep <= kMaxBackSteps && backward < m_tickCount)
            {
                step = backward;
                stepBack = true;
            }
        }
        m_tickCount = stepBack ? m_tickCount - step : m_tickCount + step;
        timeStamp = TicksToMicroseconds(m_tickCount, factor);

        if (m_tickStep == 0)
            m_tickStep = step;
        else
        {
            const long long firstStep = static_cast<int32_t>(m_tickStep);
            const long long thisStep = static_cast<int32_t>(step);
            bool hasNotify = false;
            {
                std::lock_guard<std::mutex> notifyLock(m_notifyLock);
                hasNotify = m_notify != nullptr;
            }
            if (std::llabs(firstStep - thisStep) > std::llabs(firstStep))
                m_streamMonitor.OnWrongTimeStep();
            if (hasNotify && std::llabs(firstStep - thisStep) > std::llabs(firstStep))
            {
                KtLogUtils::PrintLog(KtLogUtils::eLogWarning, "Device %p: ErrorTimeStamp %u OriTimeStamp %u",
                                     static_cast<void*>(this), static_cast<unsigned int>(timeStamp), t);
                wrongStep = true;
            }
        }

        const unsigned int previous = m_lastRawFrameIndex;
        const unsigned int delta = previous <= f ? f - previous : f + (maxFrameIndex - previous);
        m_frameCount += delta;
        frameIndex = m_frameCount;
    }
    m_lastRawFrameIndex = f;
    m_lastRawTimeStamp = t;
    return wrongStep;
}

int CKtTavixDevice::OnCmdRecvAutoDetectResult(SKtProcFunParam* param)
{
    if (m_streamIdle || !param)
        return KT_E_ARGUMENT;
    SKtCommand cmd;
    IKtTavixResultDataMemBlock* dataBlock = nullptr;
    if (_MakeDataBlock(*param, cmd, &dataBlock) != 0)
    {
        m_streamMonitor.OnPacketDropped();
        return 0;
    }

    unsigned int rawTimeStamp = 0;
    unsigned int rawFrameIndex = 0;
    if (m_deviceInfo.protocolVersion >= g_nKtFirstUniqueIdVersion)
    {
        CKtByteReader reader(param->data, static_cast<size_t>(param->length));
        SKtResultDataHeader header;
        if (KtResultDataHeader::Read(reader, header) && header.hasTime)
        {
            rawTimeStamp = header.rawTimeStamp;
            rawFrameIndex = header.rawFrameIndex;
        }
    }
    else
        rawTimeStamp = cmd.uniqueId;

    IKtDetectFactory::SKtCreateDetectResultParam record;
    _FillCreateParam(record);
    const bool wrongStep = _ProcessTimeStamp(rawTimeStamp, rawFrameIndex, record.timeStamp, record.frameIndex);
    if (wrongStep)
        _Notify(eDeviceWrongTimeStamp);
    m_streamMonitor.OnResultPacket(m_frameHostTime, record.timeStamp, record.frameIndex);

    IKtEyeDeviceDataCallBack* dataCallBack = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_resultLock);
        dataCallBack = m_dataCallBack;
        if (dataCallBack)
            ++m_dataCallBackCalls;
    }
    if (dataCallBack)
    {
        // The host runs without the queue lock: it may take results or end the stream.
        IKtLaserEyeResultBlock* block = nullptr;
        try
        {
            if (m_detectFactory->CreateDetectLaserBlock(dataBlock, m_memBlockPool, m_surfacePool, record, &block))
                dataCallBack->OnAutoDetectBlock(block);
            else
                m_streamMonitor.OnPacketDropped();
        }
        catch (...)
        {
            KtLogUtils::PrintLog(KtLogUtils::eLogError, "Device %p: data callback: exception", static_cast<void*>(this));
        }
        KtSafeRelease(&block);
        std::lock_guard<std::mutex> lock(m_resultLock);
        // Only an EndGetAutoDetect that waits is woken: a running stream pays no wake-up.
        if (--m_dataCallBackCalls == 0 && m_callBackEnders != 0)
            m_callBackIdle.notify_all();
    }
    else
    {
        IKtDetectResult* result = nullptr;
        if (m_detectFactory->CreateDetectResult(m_detectType, dataBlock, m_surfacePool, record, &result))
        {
            if (CKtResultHostTime* hostTime = KtResultHostTimeOf(result))
                hostTime->SetHostTime(m_frameHostTime);
            m_streamMonitor.OnQueued(m_resultQueue.Push(result, static_cast<uint64_t>(param->length)));
        }
        else
        {
            m_streamMonitor.OnPacketDropped();
            if (m_detectType == kNoDetectType && !m_warnedNoDetectType)
            {
                m_warnedNoDetectType = true;
                KtLogUtils::PrintLog(KtLogUtils::eLogWarning,
                                     "Device %p: stream data dropped: no detect type selected "
                                     "(call SwitchDetectType before StartDetect)\n",
                                     static_cast<void*>(this));
            }
        }
    }
    KtSafeRelease(&dataBlock);
    return 0;
}
