// The device's detections: the detect type, one-shot detections, the detection stream
// (start and stop, the frame path from the channel to a result with its time line, stream
// monitor and host time, the result queue and the data callback path), rebar results and
// object reports, and stream recovery.
#ifndef KT_DEVICE_STREAM_ENGINE_H
#define KT_DEVICE_STREAM_ENGINE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "KtDetectResult.h"
#include "KtKernel.h"
#include "KtLaserResult.h"
#include "KtMemory.h"
#include "KtRebarResult.h"
#include "KtTavixDevice.h"
#include "device/KtDevicePorts.h"
#include "device/KtDeviceState.h"
#include "device/KtFrameTimeline.h"
#include "device/KtHostWaitGate.h"
#include "device/KtResultQueue.h"
#include "device/KtStreamMonitor.h"
#include "protocol/KtTavixCmdTransfer.h"

class CKtTavixDataWindowPool;

// What the engine is made with: the pools and the factory (one reference each, taken by
// the engine), and the sensor's protocol version and clock variant.
struct SKtStreamEngineSetup
{
    IKtDetectFactory* factory;
    IKtRandomMemBlockPool* memPool;
    IKtSurfacePool* surfacePool;
    CKtTavixDataWindowPool* windowPool;
    unsigned int protocolVersion;
    unsigned int clockVariant;
    const void* owner; // the device named in the log lines
};

// Thread safety: the host operations from any host thread (they send through the command
// port, one command at a time); the On* receive operations from the channel's receive
// thread; the recovery thread is the engine's own. Locks: m_resultLock (one-shot results and
// the data callback's bookkeeping, never held while the host runs), m_rebarLock, the
// recovery lock, and those of the queue, time line and monitor, which are never nested.
class CKtStreamEngine
{
public:
    // state, commands, host, context and gate must outlive the engine.
    CKtStreamEngine(const SKtStreamEngineSetup& setup, CKtDeviceState& state, IKtCommandPort& commands,
                    IKtHostPort& host, IKtDetectionContext& context, CKtHostWaitGate& gate);
    ~CKtStreamEngine();
    CKtStreamEngine(const CKtStreamEngine&) = delete;
    CKtStreamEngine& operator=(const CKtStreamEngine&) = delete;

    // Host operations, with the results of IKtTavixDevice.
    int Detect(unsigned char* data, int length, IKtDetectResult** out, const SKtVideoResolution& resolution);
    int DetectLaser(IKtLaserEyeResultBlock** out);
    int SwitchDetectType(unsigned int type, unsigned char* data, unsigned int length);
    int StartDetect();
    int StopDetect();
    int GetAutoDetectResult(IKtDetectResult** out, unsigned int timeout);
    int BeginGetAutoDetect(IKtEyeDeviceDataCallBack* callBack);
    int EndGetAutoDetect();
    void GetRebarResult(SKtRebarResult& out);

    // A capture stream (the image store's) marks the stream running: receive-all mode on,
    // the time line's first step forgotten. False when the state allows no stream now.
    bool BeginCaptureStream();
    // The stream stops: receive-all mode off, the state back to open.
    void EndStream();
    // Ends the result waits that run now with code.
    void WakeResultWaiters(int code);

    // Host settings (any thread).
    void SetResultQueueLimit(unsigned int results) { m_resultQueue.SetLimit(results); }
    unsigned long long GetDroppedResultCount() const { return m_resultQueue.Dropped(); }
    void EnableRecovery(bool enable) { m_streamRecovery = enable; }
    CKtStreamMonitor& GetMonitor() { return m_monitor; }
    CKtResultQueue& GetResultQueue() { return m_resultQueue; }

    // Receive path: every packet handed to the device, first (health, tap, host time).
    void OnFrame(const SKtProcFunParam& param);
    // Reply handlers of the receive path (the handler contract's codes).
    int OnStreamResult(SKtProcFunParam* param);
    int OnOneShotResult(SKtProcFunParam* param);
    int OnRebarResult(SKtProcFunParam* param);
    int OnObjectReport(SKtProcFunParam* param, unsigned int dataType, EKtDeviceWorkStatus status);
    // The channel's work statuses: a break of a running stream wakes the recovery.
    void OnConnectionBroken();
    void OnSensorCameUp() { m_sensorCameUp = true; }

    // Ends the recovery thread; waits for it unless called on it. Before the engine's ports go.
    void StopRecovery();
    // Releases every queued result and the one-shot results.
    void Clear();

private:
    int _MakeDataBlock(const SKtProcFunParam& param, SKtCommand& cmd, IKtTavixResultDataMemBlock** dataBlock);
    void _OnWrongTimeStep(const SKtFrameTime& time, unsigned int rawTimeStamp);
    void _DeliverToCallBack(IKtEyeDeviceDataCallBack* callBack, IKtTavixResultDataMemBlock* dataBlock,
                            const IKtDetectFactory::SKtCreateDetectResultParam& record);
    void _Queue(IKtTavixResultDataMemBlock* dataBlock, uint64_t packetBytes,
                const IKtDetectFactory::SKtCreateDetectResultParam& record);

    // Stream recovery.
    unsigned int _RecoveryProc(IKtEvent* stopEvent);
    // One recovery: retries with a backoff until the stream runs again or recovery is no
    // longer wanted. False when a host callback destroyed the device.
    bool _RecoverStream(IKtEvent* stopEvent);
    bool _RecoveryEnded(IKtEvent* stopEvent);
    // Reconnects, initialises a restarted sensor (reinitialised set) and restarts the stream.
    int _RestoreStream(bool& reinitialised);
    // Ends a stream the sensor kept, then restarts it; the restarted stream's frames
    // continue the time line (sensorRestarted: the sensor's clock started again).
    int _RestartStream(bool sensorRestarted);

    CKtDeviceState& m_state;
    IKtCommandPort& m_commands;
    IKtHostPort& m_host;
    IKtDetectionContext& m_context;
    CKtHostWaitGate& m_gate;
    const void* const m_owner;
    const unsigned int m_protocolVersion;
    IKtDetectFactory* m_factory;            // one reference
    IKtRandomMemBlockPool* m_memPool;       // one reference
    IKtSurfacePool* m_surfacePool;          // one reference
    CKtTavixDataWindowPool* m_windowPool;   // one reference; the payload windows of received packets

    CKtFrameTimeline m_timeline;
    CKtStreamMonitor m_monitor;
    CKtResultQueue m_resultQueue;           // the streamed results GetAutoDetectResult takes
    uint64_t m_frameHostTime;               // receive thread: host time of the frame being handled
    std::atomic<unsigned int> m_detectType;
    std::atomic<uint32_t> m_detectTypeCode; // the detect type word the sensor last accepted
    std::atomic<bool> m_detectTypeCodeSent;
    bool m_warnedNoDetectType;              // receive thread only: a packet dropped for want of a type was logged
    std::atomic<bool> m_laserMode;

    std::mutex m_resultLock;                // guards the one-shot results and the data callback's use (never held during it)
    IKtDetectResult* m_detectResult;        // one reference
    IKtLaserEyeResultBlock* m_laserBlock;   // one reference
    std::condition_variable m_callBackIdle; // with m_resultLock: the last data callback call in progress ended
    int m_dataCallBackCalls;                // under m_resultLock; data callback calls in progress
    int m_callBackEnders;                   // under m_resultLock; EndGetAutoDetect calls waiting for them
    IKtEyeDeviceDataCallBack* m_dataCallBack; // not owned; under m_resultLock

    std::mutex m_rebarLock;                 // guards m_rebarResult
    SKtRebarResult m_rebarResult;           // its image: one reference

    std::atomic<bool> m_streamRecovery;
    std::mutex m_recoveryLock;              // guards the recovery thread pointer and m_recoveryWanted
    std::condition_variable m_recoveryWake;
    IKtThread* m_recoveryThread;            // one reference; made at the first recovery
    bool m_recoveryWanted;                  // a break while streaming waits for the recovery thread
    std::atomic<bool> m_recoveryQuit;       // the engine is going
    std::atomic<bool> m_sensorCameUp;       // the sensor reported that it came up since recovery began
};

#endif
