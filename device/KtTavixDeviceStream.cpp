// The detection stream: start and stop, streamed results and their queue, the data
// callback path, and the unwrapping of the sensor's time stamp and frame counters.
#include <cstring>

#include "KtResultCodes.h"
#include "device/KtSelfReference.h"
#include "device/KtTavixDevice.h"
#include "framework/KtByteReader.h"
#include "protocol/KtPackageParser.h"
#include "results/KtResultDataHeader.h"
#include "results/KtResultHostTime.h"

namespace
{
// m_detectType of a device whose host has selected none.
constexpr unsigned int kNoDetectType = 0xFFFFFFFFu;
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

int CKtTavixDevice::StartDetect(unsigned int unused)
{
    (void)unused;
    if (const int refused = _CheckCommand(true))
        return refused;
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
    m_timeline->Reset();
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
    // Held while this thread is inside: a host may close and release the device meanwhile.
    CKtSelfReference alive(this);
    int result = 0;
    if (_OnCallbackThread())
        // The receive thread cannot wait for the results it is to deliver itself.
        result = m_resultQueue.TryTake(out) ? 0 : KT_E_CALLBACK_THREAD;
    else if (!_EnterHostWait())
        result = m_resultQueue.TryTake(out) ? 0 : KT_E_BROKEN;
    else
    {
        result = m_resultQueue.Take(out, timeout);
        if (result == KT_E_TIMEOUT && m_recovering)
            result = KT_E_RECOVERING;
        if (result == 0)
            m_streamMonitor.OnTaken();
        _LeaveHostWait();
        return result;
    }
    if (result == 0)
        m_streamMonitor.OnTaken();
    return result;
}

void CKtTavixDevice::_OnWrongTimeStep(const SKtFrameTime& time, unsigned int rawTimeStamp)
{
    m_streamMonitor.OnWrongTimeStep();
    bool hasNotify = false;
    {
        std::lock_guard<std::mutex> notifyLock(m_notifyLock);
        hasNotify = m_notify != nullptr;
    }
    if (!hasNotify)
        return;
    KtLogUtils::PrintLog(KtLogUtils::eLogWarning, "Device %p: ErrorTimeStamp %u OriTimeStamp %u",
                         static_cast<void*>(this), static_cast<unsigned int>(time.timeStamp), rawTimeStamp);
    _Notify(eDeviceWrongTimeStamp);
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
    const SKtFrameTime time = m_timeline->Unwrap(rawTimeStamp, rawFrameIndex);
    record.timeStamp = time.timeStamp;
    record.frameIndex = time.frameIndex;
    if (time.wrongStep)
        _OnWrongTimeStep(time, rawTimeStamp);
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
