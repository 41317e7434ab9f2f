/*
 * Turns packets from the sensor into results for the host and keeps a running stream alive across
 * connection breaks. Host calls send commands through m_commands; the replies come back through
 * the On* handlers, which cut the payload out of its block, let the factory build a result and
 * leave it where the host call picks it up. Streamed results go to the data callback if one is
 * set, otherwise into m_resultQueue. m_state decides whether a stream may start, is accepted or is
 * being recovered, so the state changes come before the commands that depend on them. After a
 * break, the recovery thread reconnects and restarts the stream on the same time line.
 */
#include "device/KtStreamEngine.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "KtResultCodes.h"
#include "device/KtFailedImages.h"
#include "device/KtReplyContract.h"
#include "framework/KtByteReader.h"
#include "protocol/KtPackageParser.h"
#include "results/KtResultDataHeader.h"
#include "results/KtResultHostTime.h"
#include "results/KtScopedMemoryLock.h"
#include "results/KtTavixDataWindowPool.h"

namespace
{
// m_detectType of a device whose host has selected none.
constexpr unsigned int kNoDetectType = 0xFFFFFFFFu;
// The wait between attempts doubles from here up to the maximum: 100, 200, 400, 800, 1600, then
// 2000 ms, since 3200 is cut to the limit.
constexpr unsigned int kFirstBackoffMs = 100;
constexpr unsigned int kMaxBackoffMs = 2000;
// How often an idle recovery thread looks at its stop event.
constexpr unsigned int kIdleCheckMs = 200;
// About three seconds of frames at 1 kHz.
constexpr unsigned int kDefaultResultQueueLimit = 3000;

// The engine whose recovery thread is the current thread.
thread_local const CKtStreamEngine* t_recoveringEngine = nullptr;

// Codes that come from the library rather than from a sensor that refused the command.
bool IsLibraryCode(int code)
{
    // Recovery treats these codes as a reason to try again later with a new connection. Another
    // failure code counts as the sensor's own refusal, which makes _RestoreStream initialise the
    // sensor.
    return code == KT_E_BROKEN || code == KT_E_TIMEOUT || code == KT_E_TCP_CONNECT || code == KT_E_TCP_CREATE ||
           code == KT_E_EXCEPTION || code == KT_E_REPLY_LENGTH;
}

// The code SwitchDetectType sends for a detect type; false when nothing is sent.
// Types 18 and 19 send the caller's first word instead (handled by the caller).
bool DetectTypeCode(unsigned int type, uint32_t& code)
{
    // False is not an error here: SwitchDetectType then records the type without sending a
    // command.
    switch (type)
    {
    case eDetectLaser: code = 0xFFFFFFFFu; return true;
    case eDetectLaser17: code = 0; return true;
    case eDetectLaser20: code = 3; return true;
    default: return false;
    }
}

// Takes a reference and hands the pointer back, so that an initialiser or a copy made under a lock
// can take its reference in one expression.
template <typename T>
T* Held(T* object)
{
    KtSafeAddRef(object);
    return object;
}
}

// The engine takes its own references to the factory and pools, so the caller keeps and releases
// its own independently. The interfaces passed by reference are not counted.
CKtStreamEngine::CKtStreamEngine(const SKtStreamEngineSetup& setup, CKtDeviceState& state, IKtCommandPort& commands,
                                 IKtHostPort& host, IKtDetectionContext& context, CKtHostWaitGate& gate)
    : m_state(state), m_commands(commands), m_host(host), m_context(context), m_gate(gate), m_owner(setup.owner),
      m_protocolVersion(setup.protocolVersion), m_factory(Held(setup.factory)), m_memPool(Held(setup.memPool)),
      m_surfacePool(Held(setup.surfacePool)), m_windowPool(Held(setup.windowPool)),
      m_timeline(setup.clockVariant, setup.owner), m_resultQueue(kDefaultResultQueueLimit), m_frameHostTime(0),
      m_detectType(kNoDetectType), m_detectTypeCode(0), m_detectTypeCodeSent(false), m_warnedNoDetectType(false),
      m_laserMode(false), m_detectResult(nullptr), m_laserBlock(nullptr), m_dataCallBackCalls(0), m_callBackEnders(0),
      m_dataCallBack(nullptr), m_streamRecovery(false), m_recoveryThread(nullptr), m_recoveryWanted(false),
      m_recoveryQuit(false), m_sensorCameUp(false)
{
}

CKtStreamEngine::~CKtStreamEngine()
{
    // The recovery thread uses nearly every member, so it has to end before anything is released.
    // Results then go before the pools and the factory they were made with.
    StopRecovery();
    Clear();
    KtSafeRelease(&m_rebarResult.image);
    KtSafeRelease(&m_windowPool);
    KtSafeRelease(&m_surfacePool);
    KtSafeRelease(&m_memPool);
    KtSafeRelease(&m_factory);
}

void CKtStreamEngine::Clear()
{
    {
        std::lock_guard<std::mutex> lock(m_resultLock);
        KtSafeRelease(&m_detectResult);
        KtSafeRelease(&m_laserBlock);
    }
    m_resultQueue.Clear();
}

// Copies the command and wraps the payload in a window on the received block, so the payload bytes
// are not copied here. On success the caller owns one reference to *dataBlock and must release it.
int CKtStreamEngine::_MakeDataBlock(const SKtProcFunParam& param, SKtCommand& cmd,
                                    IKtTavixResultDataMemBlock** dataBlock)
{
    if (!param.command)
        return KT_E_ARGUMENT;
    cmd = *param.command;
    uint64_t offset = 0;
    {
        CKtScopedMemoryLock<IKtMemBlock> memory(param.block);
        if (!memory.IsLocked() || param.length < 0 || param.data < memory.Data())
            return KT_E_ARGUMENT;
        // Both operands are widened to 64 bits before they are added, so the sum cannot wrap. With
        // a payload at offset 20, a length of 100 and a block of 110 bytes, 120 exceeds 110 and
        // the packet is refused.
        offset = static_cast<uint64_t>(param.data - memory.Data());
        // The window must lie inside the block: the payload was cut from it.
        if (offset + static_cast<uint64_t>(param.length) > memory.Size())
            return KT_E_ARGUMENT;
    }
    if (!m_windowPool->QueryWindow(param.block, static_cast<unsigned int>(offset),
                                   static_cast<unsigned int>(param.length), dataBlock))
        return KT_E_ARGUMENT;
    return 0;
}

// Runs one detection and waits for it. OnOneShotResult stores the result in m_detectResult on the
// receive path, and this method then takes its own reference to it. When the matrix update fails,
// the method returns early and leaves *out untouched.
int CKtStreamEngine::Detect(unsigned char* data, int length, IKtDetectResult** out,
                            const SKtVideoResolution& resolution)
{
    // Set before the command goes out, because OnOneShotResult reads it to choose which kind of
    // result to build.
    m_laserMode = false;
    {
        // Old results go first, so that a detection without a usable reply cannot hand out the
        // previous one.
        std::lock_guard<std::mutex> lock(m_resultLock);
        KtSafeRelease(&m_laserBlock);
        KtSafeRelease(&m_detectResult);
    }
    int result = m_context.UpdateQMatrix();
    if (result != 0)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Update QMatrix Failed");
        return result;
    }
    m_commands.Execute(eCmdStopStream, nullptr, 0, g_nTavixWaitForever);
    result = m_commands.Execute(eCmdDetect, data, length > 0 ? static_cast<unsigned int>(length) : 0,
                                g_nTavixWaitForever);
    IKtDetectResult* detectResult = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_resultLock);
        detectResult = Held(m_detectResult);
    }
    // A failed detection can still have delivered a result, and its images are what gets saved
    // here.
    if (result != 0 && detectResult && KtGlobalSetting::GetSetting()->IsSaveFailedImage())
        KtSaveFailedImages(detectResult, m_surfacePool, resolution);
    // The reference passes to the caller even when the detection failed; without an out pointer it
    // is dropped here.
    if (out)
        *out = detectResult;
    else
        KtSafeRelease(&detectResult);
    if (result != 0)
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Detect Failed");
    return result;
}

// Works like Detect, but m_laserMode makes OnOneShotResult build a laser block from the reply
// instead of a detect result.
int CKtStreamEngine::DetectLaser(IKtLaserEyeResultBlock** out)
{
    m_laserMode = true;
    {
        std::lock_guard<std::mutex> lock(m_resultLock);
        KtSafeRelease(&m_laserBlock);
        KtSafeRelease(&m_detectResult);
    }
    const int updated = m_context.UpdateQMatrix();
    if (updated != 0)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Update QMatrix Failed");
        return updated;
    }
    m_commands.Execute(eCmdStopStream, nullptr, 0, g_nTavixWaitForever);
    const int result = m_commands.Execute(eCmdDetect, nullptr, 0, g_nTavixWaitForever);
    IKtLaserEyeResultBlock* block = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_resultLock);
        block = Held(m_laserBlock);
    }
    if (out)
        *out = block;
    else
        KtSafeRelease(&block);
    return result;
}

// Builds the result for the Detect or DetectLaser call that is waiting. The former detect result
// is released before the packet is checked, so a malformed reply leaves none behind.
int CKtStreamEngine::OnOneShotResult(SKtProcFunParam* param)
{
    int result = KT_E_ARGUMENT;
    if (!param)
        return result;
    SKtCommand cmd;
    IKtTavixResultDataMemBlock* dataBlock = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_resultLock);
        KtSafeRelease(&m_detectResult);
    }
    if (_MakeDataBlock(*param, cmd, &dataBlock) != 0)
        return result;
    IKtDetectFactory::SKtCreateDetectResultParam record;
    m_context.FillCreateParam(record);
    // Below g_nKtFirstUniqueIdVersion the command's uniqueId field carries the time stamp; from
    // that version on it does not, and a one-shot result gets 0.
    record.timeStamp = m_protocolVersion < g_nKtFirstUniqueIdVersion ? cmd.uniqueId : 0;
    record.frameIndex = 0;
    {
        std::lock_guard<std::mutex> lock(m_resultLock);
        // A laser block that cannot be built reports the initial KT_E_ARGUMENT, while a detect
        // result that cannot be built has its own code.
        if (m_laserMode)
        {
            KtSafeRelease(&m_laserBlock);
            if (m_factory->CreateDetectLaserBlock(dataBlock, m_memPool, m_surfacePool, record, &m_laserBlock))
                result = 0;
        }
        else
        {
            KtSafeRelease(&m_detectResult);
            result = m_factory->CreateDetectResult(m_detectType, dataBlock, m_surfacePool, record, &m_detectResult)
                         ? 0
                         : KT_E_NO_DETECT_RESULT;
        }
    }
    KtSafeRelease(&dataBlock);
    return result;
}

// Selects the type that the factory uses for later results. Types with no code of their own are
// just recorded, and the sensor is not told.
int CKtStreamEngine::SwitchDetectType(unsigned int type, unsigned char* data, unsigned int length)
{
    (void)length;
    uint32_t code = 0;
    bool send = DetectTypeCode(type, code);
    if (type == eDetectInfraredMark || type == eDetectInfraredMark19)
    {
        // The code of these types is the caller's first word.
        if (!data)
            return KT_E_ARGUMENT;
        memcpy(&code, data, sizeof(code));
        send = true;
    }
    int result = 0;
    if (send)
        result = m_commands.ExecuteWord(eCmdSwitchDetectType, code);
    // The members change only after the sensor accepted the code, so the type used for building
    // results and the word that recovery resends stay in step with the sensor.
    if (result == 0)
    {
        m_detectType = type;
        // Kept for a stream that recovery restarts.
        m_detectTypeCode = code;
        m_detectTypeCodeSent = send;
    }
    return result;
}

// Returns once the start command has ended; results then arrive through OnStreamResult. The device
// must be open, and a stream that is already running gives KT_E_STREAMING.
int CKtStreamEngine::StartDetect()
{
    int result = m_context.UpdateQMatrix();
    if (result != 0)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Update QMatrix Failed");
        return result;
    }
    result = m_commands.Execute(eCmdStopStream, nullptr, 0, g_nTavixWaitForever);
    if (result != 0)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Start Detect Failed");
        return result;
    }
    // Marked before the start command: its first frames may come before the command ends.
    if (!m_state.MoveFrom(eDeviceOpen, eDeviceStreaming))
        return m_state.IsStreaming() ? KT_E_STREAMING : KT_E_BROKEN;
    // The old stream's time line and queued results are dropped before the start command, so that
    // they neither mix with the new stream's first frames nor wipe them.
    m_timeline.Reset();
    m_monitor.OnStreamStart();
    m_resultQueue.Clear();
    m_commands.SwitchRecvMode(true);
    result = m_commands.ExecuteWord(eCmdStartDetect, 1);
    // Undoes the state and the receive mode set above, so that a later StartDetect finds the
    // device open again.
    if (result != 0)
        EndStream();
    return result;
}

// Sends no command and leaves queue and monitor alone. The state is claimed first, so a refusal
// leaves nothing to undo.
bool CKtStreamEngine::BeginCaptureStream()
{
    if (!m_state.MoveFrom(eDeviceOpen, eDeviceStreaming))
        return false;
    m_commands.SwitchRecvMode(true);
    m_timeline.ClearTickStep();
    return true;
}

void CKtStreamEngine::EndStream()
{
    m_commands.SwitchRecvMode(false);
    // A stream can also be stopped while it is being recovered. Moving that state to open is what
    // _RecoveryEnded sees, and it ends the retries. In any other state nothing changes.
    if (!m_state.MoveFrom(eDeviceStreaming, eDeviceOpen))
        m_state.MoveFrom(eDeviceRecovering, eDeviceOpen);
}

int CKtStreamEngine::StopDetect()
{
    const int result = m_commands.ExecuteWord(eCmdStopDetect, 0);
    // If the sensor did not confirm the stop, the stream still counts as running and waiting hosts
    // keep waiting.
    if (result == 0)
    {
        EndStream();
        WakeResultWaiters(KT_E_STREAM_STOPPED);
    }
    return result;
}

void CKtStreamEngine::WakeResultWaiters(int code)
{
    m_resultQueue.Wake(code);
}

// Sets the callback but starts nothing. While it is set, OnStreamResult bypasses the queue, so
// GetAutoDetectResult receives no new results.
int CKtStreamEngine::BeginGetAutoDetect(IKtEyeDeviceDataCallBack* callBack)
{
    std::lock_guard<std::mutex> lock(m_resultLock);
    m_dataCallBack = callBack;
    return 0;
}

// If StopDetect fails, the callback stays registered and may still be called, so the host must
// keep it alive.
int CKtStreamEngine::EndGetAutoDetect()
{
    const int result = StopDetect();
    if (result == 0)
    {
        // Once this returns the host may free the callback: a call in progress ends first.
        std::unique_lock<std::mutex> lock(m_resultLock);
        m_dataCallBack = nullptr;
        // Announces the waiter under the lock, so that the last call in progress sees it and
        // notifies. The wait releases the lock, which that call needs to lower its count.
        ++m_callBackEnders;
        m_callBackIdle.wait(lock, [this] { return m_dataCallBackCalls == 0; });
        --m_callBackEnders;
    }
    return result;
}

// Takes the oldest way out that cannot block where blocking is impossible: on the callback thread,
// or when the gate lets no wait in, it takes a queued result or fails at once. Otherwise it waits
// up to timeout.
int CKtStreamEngine::GetAutoDetectResult(IKtDetectResult** out, unsigned int timeout)
{
    int result = 0;
    if (m_commands.OnCallbackThread())
        // The receive thread cannot wait for the results it is to deliver itself.
        result = m_resultQueue.TryTake(out) ? 0 : KT_E_CALLBACK_THREAD;
    else
    {
        CKtHostWait wait(m_gate);
        if (!wait.Entered())
            result = m_resultQueue.TryTake(out) ? 0 : KT_E_BROKEN;
        else
        {
            result = m_resultQueue.Take(out, timeout);
            // Tells the host that the silence comes from a connection being restored, so that it
            // can go on waiting instead of giving up.
            if (result == KT_E_TIMEOUT && m_state.Get() == eDeviceRecovering)
                result = KT_E_RECOVERING;
        }
        if (result == 0)
            m_monitor.OnTaken();
        return result;
    }
    if (result == 0)
        m_monitor.OnTaken();
    return result;
}

// Must run before the packet's reply handler: OnStreamResult and _Queue use the host time stored
// here for the same packet.
void CKtStreamEngine::OnFrame(const SKtProcFunParam& param)
{
    m_frameHostTime = KtHostTimeNow();
    m_monitor.OnFrame(param.block, param.data, param.length > 0 ? static_cast<unsigned int>(param.length) : 0,
                      m_frameHostTime);
}

// The step is passed to the monitor in any case; the log line and the status are left out when the
// host has no notification set.
void CKtStreamEngine::_OnWrongTimeStep(const SKtFrameTime& time, unsigned int rawTimeStamp)
{
    m_monitor.OnWrongTimeStep();
    if (!m_host.HasNotify())
        return;
    KtLogUtils::PrintLog(KtLogUtils::eLogWarning, "Device %p: ErrorTimeStamp %u OriTimeStamp %u", m_owner,
                         static_cast<unsigned int>(time.timeStamp), rawTimeStamp);
    m_host.Notify(eDeviceWrongTimeStamp);
}

// OnStreamResult has already counted this call in m_dataCallBackCalls. Each path must reach the
// decrement at the end, or EndGetAutoDetect would wait forever; that is why exceptions are caught
// here.
void CKtStreamEngine::_DeliverToCallBack(IKtEyeDeviceDataCallBack* callBack, IKtTavixResultDataMemBlock* dataBlock,
                                         const IKtDetectFactory::SKtCreateDetectResultParam& record)
{
    // The host runs without the queue lock: it may take results or end the stream.
    IKtLaserEyeResultBlock* block = nullptr;
    try
    {
        if (m_factory->CreateDetectLaserBlock(dataBlock, m_memPool, m_surfacePool, record, &block))
            callBack->OnAutoDetectBlock(block);
        else
            m_monitor.OnPacketDropped();
    }
    catch (...)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Device %p: data callback: exception", m_owner);
    }
    KtSafeRelease(&block);
    std::lock_guard<std::mutex> lock(m_resultLock);
    // Only an EndGetAutoDetect that waits is woken: a running stream pays no wake-up.
    if (--m_dataCallBackCalls == 0 && m_callBackEnders != 0)
        m_callBackIdle.notify_all();
}

// Builds a result of the selected type and hands its reference to the queue, which is why it is
// not released here.
void CKtStreamEngine::_Queue(IKtTavixResultDataMemBlock* dataBlock, uint64_t packetBytes,
                             const IKtDetectFactory::SKtCreateDetectResultParam& record)
{
    IKtDetectResult* result = nullptr;
    if (m_factory->CreateDetectResult(m_detectType, dataBlock, m_surfacePool, record, &result))
    {
        if (CKtResultHostTime* hostTime = KtResultHostTimeOf(result))
            hostTime->SetHostTime(m_frameHostTime);
        // Push returns the depth that the monitor compares with its high-water mark.
        m_monitor.OnQueued(m_resultQueue.Push(result, packetBytes));
        return;
    }
    m_monitor.OnPacketDropped();
    // Logged once in the engine's life, since otherwise each packet of the stream would write the
    // same line.
    if (m_detectType == kNoDetectType && !m_warnedNoDetectType)
    {
        m_warnedNoDetectType = true;
        KtLogUtils::PrintLog(KtLogUtils::eLogWarning,
                             "Device %p: stream data dropped: no detect type selected "
                             "(call SwitchDetectType before StartDetect)\n",
                             m_owner);
    }
}

// Handles one packet of the running stream: cut the payload, find its raw time, unwrap it on the
// time line, then deliver or queue it. A packet that cannot be cut counts as dropped but returns
// 0.
int CKtStreamEngine::OnStreamResult(SKtProcFunParam* param)
{
    if (!m_state.IsStreaming() || !param)
        return KT_E_ARGUMENT;
    SKtCommand cmd;
    IKtTavixResultDataMemBlock* dataBlock = nullptr;
    if (_MakeDataBlock(*param, cmd, &dataBlock) != 0)
    {
        m_monitor.OnPacketDropped();
        return 0;
    }

    unsigned int rawTimeStamp = 0;
    unsigned int rawFrameIndex = 0;
    // Newer sensors put time and frame index into the payload header; older ones send the time in
    // uniqueId and no index. If the header has no time, both values stay 0.
    if (m_protocolVersion >= g_nKtFirstUniqueIdVersion)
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
    m_context.FillCreateParam(record);
    // Called once per packet and in order of arrival, because the time line derives its values
    // from the packets before.
    const SKtFrameTime time = m_timeline.Unwrap(rawTimeStamp, rawFrameIndex);
    record.timeStamp = time.timeStamp;
    record.frameIndex = time.frameIndex;
    if (time.wrongStep)
        _OnWrongTimeStep(time, rawTimeStamp);
    m_monitor.OnResultPacket(m_frameHostTime, record.timeStamp, record.frameIndex);

    // Reading the pointer and raising the count happen under one lock. EndGetAutoDetect therefore
    // either clears the pointer before it is read here or sees this call and waits for it.
    IKtEyeDeviceDataCallBack* dataCallBack = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_resultLock);
        dataCallBack = m_dataCallBack;
        if (dataCallBack)
            ++m_dataCallBackCalls;
    }
    if (dataCallBack)
        _DeliverToCallBack(dataCallBack, dataBlock, record);
    else
        _Queue(dataBlock, static_cast<uint64_t>(param->length), record);
    KtSafeRelease(&dataBlock);
    return 0;
}

int CKtStreamEngine::OnRebarResult(SKtProcFunParam* param)
{
    const int checked = KtCheckReply(param, eReplyNonEmpty, 0);
    if (checked != 0)
        return checked;
    std::lock_guard<std::mutex> lock(m_rebarLock);
    // The former result is emptied first, so that no items or positions of it remain beside those
    // of the new reply.
    KtSafeRelease(&m_rebarResult.image);
    m_rebarResult.resultValue = 0;
    m_rebarResult.items.clear();
    m_rebarResult.positions.clear();
    KtParseRebarResult(m_protocolVersion, param->data, static_cast<unsigned int>(param->length), m_surfacePool,
                       &m_rebarResult);
    return 0;
}

void CKtStreamEngine::GetRebarResult(SKtRebarResult& out)
{
    std::lock_guard<std::mutex> lock(m_rebarLock);
    out = m_rebarResult;
    // The caller's own reference: the receive thread may replace the engine's at any time.
    KtSafeAddRef(out.image);
}

// The data goes out before the status, so a host that reacts to the status already has the bytes.
// Without a callback just the status is sent.
int CKtStreamEngine::OnObjectReport(SKtProcFunParam* param, unsigned int dataType, EKtDeviceWorkStatus status)
{
    if (!param)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Invalid ParseData");
        return KT_E_REPLY_MISSING;
    }
    IKtTavixDeviceCallBack* callBack = m_host.CallBack();
    if (callBack)
        callBack->OnDeviceData(dataType, param->data, param->length > 0 ? static_cast<unsigned int>(param->length) : 0);
    m_host.Notify(status);
    return 0;
}

// Only leaves a request for the recovery thread, so the thread that reports the break does not
// wait for a reconnection.
void CKtStreamEngine::OnConnectionBroken()
{
    if (!m_streamRecovery || !m_state.IsStreaming())
        return;
    std::lock_guard<std::mutex> lock(m_recoveryLock);
    // Set before the thread starts, so that its first look at the flag already finds the request.
    m_recoveryWanted = true;
    if (!m_recoveryThread)
    {
        IKtThread* thread = nullptr;
        if (!KtKernel::KtCreateThread(&thread, 0xFFFFFFFF) || !thread)
            return;
        thread->SetThreadProc([this](void*, IKtEvent* stopEvent) { return _RecoveryProc(stopEvent); }, "KtRecovery",
                              nullptr);
        // After a failed start the member stays null, and the next break tries to make a thread
        // again.
        if (!thread->Start(0))
        {
            KtSafeRelease(&thread);
            return;
        }
        m_recoveryThread = thread;
    }
    m_recoveryWake.notify_all();
}

void CKtStreamEngine::StopRecovery()
{
    IKtThread* thread = nullptr;
    {
        // Swapping the pointer out under the lock lets one caller stop and release the thread; a
        // second call finds null. The wait below runs without the lock, because the recovery
        // thread needs it to finish.
        std::lock_guard<std::mutex> lock(m_recoveryLock);
        std::swap(thread, m_recoveryThread);
        m_recoveryQuit = true;
    }
    m_recoveryWake.notify_all();
    if (!thread)
        return;
    thread->Stop();
    // On the recovery thread itself (a host released the device from a recovery status),
    // the procedure returns right after this destruction.
    if (t_recoveringEngine != this)
        thread->WaitExit(0xFFFFFFFF);
    KtSafeRelease(&thread);
}

unsigned int CKtStreamEngine::_RecoveryProc(IKtEvent* stopEvent)
{
    t_recoveringEngine = this;
    while (!stopEvent->Wait(0))
    {
        {
            std::unique_lock<std::mutex> lock(m_recoveryLock);
            // The timeout bounds how long a set stop event goes unnoticed, since that event does
            // not wake this condition variable.
            m_recoveryWake.wait_for(lock, std::chrono::milliseconds(kIdleCheckMs),
                                    [this] { return m_recoveryWanted || m_recoveryQuit; });
            if (m_recoveryQuit)
                break;
            if (!m_recoveryWanted)
                continue;
            // Cleared before the recovery, so that a break reported from now on sets it again and
            // gets a round of its own.
            m_recoveryWanted = false;
        }
        if (!_RecoverStream(stopEvent))
            break; // the device is gone
    }
    t_recoveringEngine = nullptr;
    return 0;
}

// Asked between attempts, so an attempt in progress runs to its end. The state test catches a host
// that stopped or closed the stream.
bool CKtStreamEngine::_RecoveryEnded(IKtEvent* stopEvent)
{
    return stopEvent->Wait(0) || m_recoveryQuit || m_state.Get() != eDeviceRecovering || !m_streamRecovery ||
           !m_commands.HasChannel();
}

bool CKtStreamEngine::_RecoverStream(IKtEvent* stopEvent)
{
    // Forgets reports from before this recovery, which would otherwise cause a needless
    // initialisation.
    m_sensorCameUp = false;
    if (!m_state.MoveFrom(eDeviceStreaming, eDeviceRecovering))
        return true; // stopped or closed meanwhile
    // DeliverNotify returns false when the host destroyed the device in its callback. From then on
    // no member may be touched, which is why alive is tested first below and false ends the
    // thread.
    bool alive = m_host.DeliverNotify(eDeviceRecoveryConnecting);
    unsigned int backoff = kFirstBackoffMs;
    bool reinitialised = false;
    int result = KT_E_BROKEN;
    while (alive && !_RecoveryEnded(stopEvent))
    {
        result = _RestoreStream(reinitialised);
        if (reinitialised)
        {
            alive = m_host.DeliverNotify(eDeviceRecoveryReinitialised);
            reinitialised = false;
        }
        if (result == KT_OK || !alive || stopEvent->Wait(backoff))
            break;
        backoff = std::min(backoff * 2, kMaxBackoffMs);
    }
    if (!alive)
        return false;
    // Back to a plain stream unless the host stopped or closed it meanwhile.
    m_state.MoveFrom(eDeviceRecovering, eDeviceStreaming);
    if (result == KT_OK)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogInfo, "Device %p: Stream Restored", m_owner);
        return m_host.DeliverNotify(eDeviceRecoveryRestored);
    }
    return true;
}

// One attempt; a failure at any step leaves the rest to the next attempt, which begins with a new
// connection.
int CKtStreamEngine::_RestoreStream(bool& reinitialised)
{
    int result = m_commands.Reconnect();
    if (result != KT_OK)
        return result;
    // Answered after everything the sensor sent before it, a restart report included.
    result = m_commands.Execute(eCmdGetSysStatus, nullptr, 0, g_nTavixWaitForever);
    if (result != KT_OK)
        return result;
    // The exchange consumes the report, so one restart of the sensor leads to one initialisation.
    if (!m_sensorCameUp.exchange(false))
    {
        result = _RestartStream(false);
        // A sensor that restarted without saying so refuses the stream until initialised.
        if (result == KT_OK || IsLibraryCode(result))
            return result;
    }
    result = m_host.Reinitialise();
    if (result != KT_OK)
        return result;
    // Set before the restart, so the host hears of the initialisation even if the stream then
    // fails to start.
    reinitialised = true;
    return _RestartStream(true);
}

int CKtStreamEngine::_RestartStream(bool sensorRestarted)
{
    // A sensor that kept its stream across the break streams on the new connection; its
    // frames come before the end of this stop, so none of them can take the resume below.
    const int stopped = m_commands.ExecuteWord(eCmdStopDetect, 0);
    // A refusal by the sensor is accepted, as it may have no stream to stop. A library code means
    // the connection itself failed, so going on is pointless.
    if (IsLibraryCode(stopped))
        return stopped;
    // A restarted sensor no longer has the selected type. Nothing is resent when the last
    // selection sent no command.
    if (m_detectTypeCodeSent)
    {
        const int result = m_commands.ExecuteWord(eCmdSwitchDetectType, m_detectTypeCode);
        if (result != KT_OK)
            return result;
    }
    m_commands.Execute(eCmdStopStream, nullptr, 0, g_nTavixWaitForever);
    // After the stop and before the start: the next frame is the restarted stream's first,
    // which may arrive before the start command ends.
    m_timeline.Resume(sensorRestarted);
    m_monitor.OnStreamResumed();
    return m_commands.ExecuteWord(eCmdStartDetect, 1);
}
