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

namespace
{
constexpr unsigned int kNoRawValue = 0xFFFFFFFFu;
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
    (void)out;
    (void)timeout;
    return 0;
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

void CKtTavixDevice::_ClearResultQueue()
{
    while (!m_resultQueue.empty())
    {
        IKtDetectResult* result = m_resultQueue.front();
        m_resultQueue.pop();
        KtSafeRelease(&result);
    }
    m_resultCount = 0;
}

void CKtTavixDevice::_DropOldestResults(size_t keep)
{
    while (m_resultQueue.size() > keep)
    {
        IKtDetectResult* oldest = m_resultQueue.front();
        m_resultQueue.pop();
        --m_resultCount;
        ++m_droppedResults;
        KtSafeRelease(&oldest);
    }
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
    {
        std::lock_guard<std::mutex> lock(m_resultQueueLock);
        _ClearResultQueue();
    }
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
    }
    return result;
}

int CKtTavixDevice::BeginGetAutoDetect(IKtEyeDeviceDataCallBack* callBack, IKtSignal** signal)
{
    (void)signal;
    {
        std::lock_guard<std::mutex> lock(m_resultQueueLock);
        m_dataCallBack = callBack;
    }
    return StartDetect(0);
}

int CKtTavixDevice::EndGetAutoDetect()
{
    const int result = StopDetect();
    if (result == 0)
    {
        std::lock_guard<std::mutex> lock(m_resultQueueLock);
        m_dataCallBack = nullptr;
    }
    return result;
}

int CKtTavixDevice::GetAutoDetectResult(IKtDetectResult** out, unsigned int timeout)
{
    if (!out)
        return KT_E_DATA_MISSING;
    if (m_resultCount == 0)
    {
        if (!m_resultEvent->Wait(timeout))
            return KT_E_TIMEOUT;
        m_resultEvent->Reset();
    }
    std::lock_guard<std::mutex> lock(m_resultQueueLock);
    if (m_resultQueue.empty())
        return KT_E_RESULT_QUEUE_EMPTY;
    *out = m_resultQueue.front();
    m_resultQueue.pop();
    --m_resultCount;
    return 0;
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
        return 0;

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

    {
        std::lock_guard<std::mutex> lock(m_resultQueueLock);
        IKtEyeDeviceDataCallBack* dataCallBack = m_dataCallBack;
        if (dataCallBack)
        {
            IKtLaserEyeResultBlock* block = nullptr;
            if (m_detectFactory->CreateDetectLaserBlock(dataBlock, m_memBlockPool, m_surfacePool, record, &block))
                dataCallBack->OnAutoDetectBlock(block);
            KtSafeRelease(&block);
        }
        else
        {
            IKtDetectResult* result = nullptr;
            if (m_detectFactory->CreateDetectResult(m_detectType, dataBlock, m_surfacePool, record, &result))
            {
                _DropOldestResults(m_resultQueueLimit - 1);
                m_resultQueue.push(result);
                ++m_resultCount;
                m_resultEvent->Set();
            }
        }
    }
    KtSafeRelease(&dataBlock);
    return 0;
}
