// The device object a host drives for one sensor: the facade that implements the public
// interfaces, holds the device's state and lifetime, checks the state and hands the work to
// its components: the command session (channel, commands, reply record, delivery thread),
// the information store (what the device knows of the sensor), the parameter store, the
// stored data, the image store, the network settings, the 3D model settings and the stream
// engine (detections and the stream).
#ifndef KT_DEVICE_TAVIX_DEVICE_FACADE_H
#define KT_DEVICE_TAVIX_DEVICE_FACADE_H

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KtDetectResult.h"
#include "KtKernel.h"
#include "KtLaserResult.h"
#include "KtMemory.h"
#include "KtRebarResult.h"
#include "KtTavixDevice.h"
#include "device/KtCommandSession.h"
#include "device/KtDevicePorts.h"
#include "device/KtDeviceState.h"
#include "device/KtFairLock.h"
#include "device/KtHostWaitGate.h"
#include "device/KtImageStore.h"
#include "device/KtInformationStore.h"
#include "device/KtModelSettings.h"
#include "device/KtNetworkSettings.h"
#include "device/KtParameterStore.h"
#include "device/KtReplyContract.h"
#include "device/KtStoredData.h"
#include "device/KtStreamEngine.h"
#include "protocol/KtTavixCmdTransfer.h"

class CKtPackageParser;
class CKtTavixDataWindowPool;

// Thread safety: every public operation may be called from several host threads at once;
// commands are serialised in arrival order (one outstanding at a time), and a getter's
// reply record copy is taken under the same serialisation. OnTransData and
// OnNotifyDeviceWorkStatus run on the channel's receive thread, and so do the host
// callbacks (OnNotify, OnDeviceData, OnAutoDetectBlock), with no internal lock held: a
// callback may call any operation, Close and the last Release included; a command issued
// there returns KT_E_CALLBACK_THREAD at once. Open and Close are meant for one host
// thread at a time.
class CKtTavixDevice : public IKtTavixDevice, public IKtCmdTransferCallBack, public IKtTavixDataExInterface
{
public:
    // Makes a device for info; true with *out holding one reference; false (and *out null)
    // when info.deviceType is not 1.
    static bool CreateInstance(const SKtNLTavixDeviceInfoEx& info, IKtSurfacePool* surfacePool,
                               IKtRandomMemBlockPool* memPool, IKtDevice** out);
    // Connects a temporary device to the sensor and sends the reset command (5 s time-out).
    // Returns its result, -1 for a refused description, or KT_E_TCP_CONNECT.
    static int ResetDevice(const SKtNLTavixDeviceInfoEx& info, IKtSurfacePool* surfacePool,
                           IKtRandomMemBlockPool* memPool);

    // The device behind a host's IKtDevice pointer, or null when it is not one of ours.
    static CKtTavixDevice* FromDevice(IKtDevice* device);
    // Host settings of the exported functions (any thread).
    void SetCommandTimeout(unsigned int milliseconds);
    void SetResultQueueLimit(unsigned int results);
    void SetResultQueueByteLimit(unsigned long long bytes);
    unsigned long long GetDroppedResultCount() const;
    void EnableStreamRecovery(bool enable);
    // Stream health, host time and the frame tap (KtStreamStats.h); any thread.
    CKtStreamMonitor& GetStreamMonitor() { return m_stream->GetMonitor(); }
    void GetStreamStats(SKtStreamStats& stats);

    // Released during a callback on the receive thread, the device is destroyed when the
    // callback's packet has been handled.
    unsigned int Release() override;

    // IKtDevice
    int GetDeviceType() override;
    const SKtNLTavixDeviceInfoEx* GetDeviceInfo() override;
    int Open(void* param) override;
    void Close() override;
    bool IsOpen() override;
    void Uninstall() override;
    void SetNotify(IKtDeviceNotify* notify) override;
    void RegisterListener(IKtDeviceListener* listener) override;
    int GetDeviceCap() override;
    void GetResolution(SKtVideoResolution& resolution) override;
    void LockDevice() override;
    void UnLockDevice() override;
    int ReadData(IKtDevice::EKtOpDataType type, unsigned char* buffer, unsigned int length,
                 unsigned int* size) override;
    int WriteData(IKtDevice::EKtOpDataType type, const unsigned char* data, unsigned int length) override;
    int ReadCustomData(unsigned int offset, unsigned char* buffer, unsigned int length) override;
    int WriteCustomData(unsigned int offset, const unsigned char* data, unsigned int length) override;
    void QueryAlgoDataRange(unsigned int& low, unsigned int& high) override;

    // IKtEyeDevice
    int GetVersion(SKtNLVersionInfo& version) override;
    int EnableDenoise(unsigned char on) override;
    int IsEnableDenoise() override;
    int SetExpose(EKtNLExposeMode mode, unsigned int value) override;
    int GetExpose(EKtNLExposeMode& mode, unsigned int& value) override;
    int SetDetectROI(const SKtNLROIRect& left, const SKtNLROIRect& right) override;
    int GetDetectROI(SKtNLROIRect& left, SKtNLROIRect& right) override;
    int SetCameraGain(unsigned int camera, unsigned short gain) override;
    int GetCameraGain(unsigned int camera, unsigned short& gain) override;
    int GetImage(IKtSurface** left, IKtSurface** right, unsigned int timeout) override;
    int GetCoreEye() override;
    int SetFrameRate(unsigned short rate) override;
    int GetFrameRate(unsigned short& rate) override;
    int GetQMatrix(double* matrix) override;
    int SetQMatrix(double* matrix) override;
    void ChangeEtherInfo(unsigned char* info) override;
    int WriteSerialNum(unsigned char* serial) override;
    int WriteDeviceID(char* deviceId) override;
    int WriteMACAddress(unsigned char* mac) override;
    bool CheckOnline() override;
    int Reconnect() override;

    // IKtTavixDetectDevice
    int ExecuteCmd(EKtTavixDeviceCmd cmd, unsigned char* data, unsigned int length, bool wait,
                   unsigned int timeout) override;
    int RequestData(EKtTavixDeviceCmd cmd, unsigned char* data, unsigned int length,
                    SKtTavixNotifyData& out) override;

    // IKtTavixDevice
    bool IsReady() override;
    int Detect(unsigned char* data, int length, IKtDetectResult** out) override;
    int DetectLaser(IKtLaserEyeResultBlock** out) override;
    void SetTransImageQuality(EKtNLImageCompress quality) override;
    EKtNLImageCompress GetTransImageQuality() override;
    EKtDeviceSystemStatus GetSystemStatus() override;
    int SetDebugCode(double code) override;
    int SetLogType(unsigned int type) override;
    void GetRebarResult(SKtRebarResult& out) override;
    int SwitchDetectType(unsigned int type, unsigned char* data, unsigned int length) override;
    int EnableAWB(unsigned char on) override;
    int IsEnableAWB(unsigned char& on) override;
    int EnableAcc(unsigned char on) override;
    int EnableDynamicROI(unsigned char on) override;
    int EnableTransPicMode(unsigned char on) override;
    int IsEnableTransPicMode(int* code) override;
    int StartCapture() override;
    int GetCaptureImage(IKtSurface** left, IKtSurface** right, unsigned int timeout) override;
    int StopCapture() override;
    int StartDetect(unsigned int unused) override;
    int GetAutoDetectResult(IKtDetectResult** out, unsigned int timeout) override;
    int StopDetect() override;
    bool IsAutoDetecting() override;
    int PreAutoDetect() override;
    int BeginGetAutoDetect(IKtEyeDeviceDataCallBack* callBack, IKtSignal** signal) override;
    int GetAutoDetectBlock(IKtLaserEyeResultBlock** out, unsigned int timeout) override;
    int EndGetAutoDetect() override;
    int SetTriggerMode(unsigned int mode) override;
    int GetTriggerMode(unsigned int& mode) override;
    int Set3DModelDetectDistance(int nearDistance, int farDistance) override;
    int Set3DModelThres(double first, double second, double third) override;
    int Set3DModelMinSide(int side) override;
    int Set3DModelData(SKtNL3DObjectDesc* descs, int count) override;
    int SetDetectMode(unsigned int mode) override;
    int SetDetectThres(int first, int second) override;
    int GetDetectThres(int& first, int& second) override;
    int EnableEyeROI(bool on) override;
    int IsEnableEyeROI(bool& on) override;
    int EnableEdgeImage(bool on) override;
    int IsEnableEdgeImage(bool& on) override;
    int SetExposeThres(EKtExposeThresType type, unsigned int value) override;
    int GetExposeThres(EKtExposeThresType& type, unsigned int& value) override;
    int ConfigEyeNetWork(const unsigned char* ip, const unsigned char* mask, const unsigned char* gateway) override;
    int GetConfigEyeNetWork(unsigned char* ip, unsigned char* mask, unsigned char* gateway) override;
    int SetNetWorkAdapter(unsigned int index, const unsigned char* ip) override;
    int GetNetWorkAdapter(unsigned int index, unsigned char* ip) override;
    int ConfigThridNetWorkInfo(unsigned char* ip, unsigned int port, bool transImage) override;
    int GetConfigThridNetWorkInfo(unsigned char* ip, unsigned int& port, bool& transImage) override;
    int ConfigWifiInfo(const char* ssid, const char* password, const unsigned char* ip, const char* extra) override;
    int GetConfigWifiInfo(char* ssid, char* password, unsigned char* ip, char* extra) override;
    int RenameDeviceName(char* name) override;
    int EnableEnhancedDetection(unsigned char on) override;
    int IsEnableEnhancedDetection(int* code) override;
    int EnableLowLevelLaserDetect(unsigned char on) override;
    int IsEnableLowLevelLaserDetect(int* code) override;
    int SetGap(unsigned int gap) override;
    int GetGap(int* code) override;
    int EnableFlashLight(unsigned char on) override;
    void SetCallBack(IKtTavixDeviceCallBack* callBack) override;
    int SetRobotCalibParam(double* param) override;
    int GetRobotCalibParam(double* param) override;
    int SetLaserDetectMode(unsigned char mode) override;
    int SetDetectObjectCount(unsigned int count) override;
    int GetFixDisparity() override;

    // IKtTavixDataExInterface
    int ReadAlgoInfo(SKtEyeInnerAlgoLibInfo* infos, unsigned int* count) override;
    int ReadAlgoData(const char* name, unsigned char* buffer, unsigned int& length) override;
    int WriteMultiEyeData(unsigned char* data, unsigned int length) override;
    int ReadMultiEyeData(unsigned char* buffer, unsigned int& length) override;

    // IKtCmdTransferCallBack (channel receive thread)
    // Runs the reply handler registered for the packet's triple; 0 when there is none.
    int OnTransData(const SKtCommand& cmd, const SKtProcFunParam& param) override;
    // Forwards status to the host's notify interface, when one is set.
    void OnNotifyDeviceWorkStatus(EKtDeviceWorkStatus status) override;

private:
    virtual int _UpdateROIInfo();
    virtual int _SwitchDebugMode(unsigned char on);
    virtual int _UpdateInfo();

    // A reply handler: decodes one packet into the device; the contract's result codes.
    typedef int (CKtTavixDevice::*ReplyHandler)(SKtProcFunParam* param);
    struct SKtCmdMapRow
    {
        unsigned int group;
        unsigned int item;
        unsigned int action;
        ReplyHandler handler;
    };
    // A handler by its integer key: the triple's wire command word (KtCommandWord).
    struct SKtCmdMapEntry
    {
        uint32_t key;
        ReplyHandler handler;
    };
    static constexpr size_t kCmdMapEntries = 53;

    CKtTavixDevice();
    ~CKtTavixDevice() override;
    int _Init(const SKtNLTavixDeviceInfoEx& info, IKtSurfacePool* surfacePool, IKtRandomMemBlockPool* memPool);
    // The handler of cmd's triple; false when there is none. No allocation, no formatting.
    static bool _QueryCmdFun(const SKtCommand& cmd, ReplyHandler& handler);
    int _InitDevice();
    void _LogVersionEntries(const SKtNLVersionInfo& version);

    // Takes a reference for one delivery on the receive thread unless the device is being
    // destroyed; released inside the delivery scope, so a last release defers the delete.
    bool _HoldForDelivery();
    // Gives that reference back; called inside the delivery scope only.
    void _ReleaseHold();
    // The one check of an operation that sends commands, in this order: from a callback
    // KT_E_CALLBACK_THREAD (KT_E_BROKEN once there is no connection), then KT_E_STREAMING
    // while a stream runs when refusedWhileStreaming; else 0.
    int _CheckCommand(bool refusedWhileStreaming);
    // Runs the host's notify as a callback (it may release the device); false when the
    // device was destroyed by it.
    bool _DeliverNotify(EKtDeviceWorkStatus status);

    // Sends the initialisation command with the resolution and the open parameter.
    int _Reinitialise();
    // The command session's Execute and ExecuteWord.
    int _ExecuteCmd(EKtTavixDeviceCmd cmd, unsigned char* data, unsigned int length, unsigned int timeout);
    int _ExecuteWord(EKtTavixDeviceCmd cmd, uint32_t value);
    // A connection made again: counted in the stream health.
    void _OnReconnect();
    void _Notify(EKtDeviceWorkStatus status);

    // KtStoreReply into the command session's reply record.
    int _StoreReply(const SKtProcFunParam* param, EKtReplyLengthRule rule, unsigned int length,
                    EKtReplyStore store);
    // A handler row that points at a reply handler of the parameter store.
    template <int (CKtParameterStore::*Handler)(const SKtProcFunParam*)>
    int _ToParams(SKtProcFunParam* param)
    {
        return (m_params.get()->*Handler)(param);
    }
    // The same for the stored data, the images and the network settings.
    template <int (CKtStoredData::*Handler)(const SKtProcFunParam*)>
    int _ToData(SKtProcFunParam* param)
    {
        return (m_data.get()->*Handler)(param);
    }
    template <int (CKtImageStore::*Handler)(const SKtProcFunParam*)>
    int _ToImages(SKtProcFunParam* param)
    {
        return (m_images.get()->*Handler)(param);
    }
    template <int (CKtNetworkSettings::*Handler)(const SKtProcFunParam*)>
    int _ToNetwork(SKtProcFunParam* param)
    {
        return (m_network.*Handler)(param);
    }



    // Reply handlers, in the order of the handler map.
    int OnCmdGetSysStatus(SKtProcFunParam* param);
    int OnInitSystem(SKtProcFunParam* param);
    int OnCmdRecvKey(SKtProcFunParam* param);
    int OnGetDetectROI(SKtProcFunParam* param);
    int OnGetQMatrix(SKtProcFunParam* param);
    int OnReturnDetectResult(SKtProcFunParam* param);
    int OnCmdRecvAutoDetectResult(SKtProcFunParam* param);
    int OnCmdReturnResultCount(SKtProcFunParam* param);
    int OnCmdRecvSelfCheckResult(SKtProcFunParam* param);
    int OnCmdRecvQMatrixData(SKtProcFunParam* param);
    int OnCmdRecvVersion(SKtProcFunParam* param);
    int OnCmdObjectCome(SKtProcFunParam* param);
    int OnCmdObjectLeave(SKtProcFunParam* param);
    int OnCmdGetFixDistance(SKtProcFunParam* param);

    // Every packet the device handles, in the order of the family's table.
    static const SKtCmdMapRow c_cmdMapRows[kCmdMapEntries];
    // The reply-handler map: c_cmdMapRows sorted by key, made at compile time.
    static const std::array<SKtCmdMapEntry, kCmdMapEntries> c_cmdMap;

    // Core (Part of every operation).
    SKtNLTavixDeviceInfoEx m_deviceInfo;
    CKtCommandSession m_session;            // the channel, the commands and the reply record
    CKtInformationStore m_info;             // version, status, detect regions, Q matrix, fixed disparity
    CKtNetworkSettings m_network;           // wired addresses, second adapter, third server, Wi-Fi, name
    CKtModelSettings m_model;               // the 3D model's distance, thresholds, minimum side and objects
    CKtPackageParser* m_packageParser;      // one reference
    std::recursive_mutex m_deviceLock;      // taken only by LockDevice / UnLockDevice, for the host
    IKtDetectFactory* m_detectFactory;      // one reference
    CKtTavixDataWindowPool* m_windowPool;   // one reference; the payload windows of received packets
    IKtRandomMemBlockPool* m_memBlockPool;  // one reference
    IKtSurfacePool* m_surfacePool;          // one reference
    std::mutex m_notifyLock;                // guards m_notify
    IKtDeviceNotify* m_notify;              // one reference
    std::atomic<IKtTavixDeviceCallBack*> m_callBack; // not owned
    CKtDeviceState m_state;                 // closed, opening, open, streaming, recovering or closing
    CKtHostWaitGate m_waits;                // the host waits for a result or an image; shut by Close
    unsigned int m_resolutionFixed;
    unsigned int m_clockVariant;
    unsigned int m_initParam;
    bool m_initialized;
    bool m_releasedInCallback;              // receive thread only: destroy once the delivery ends

    // The ports the components reach the facade through (the command path, the host's
    // callbacks, what a result is made with), then the components.
    class CPorts;
    std::unique_ptr<CPorts> m_ports;
    std::unique_ptr<CKtParameterStore> m_params; // made by _Init
    std::unique_ptr<CKtStoredData> m_data;     // made by _Init
    std::unique_ptr<CKtImageStore> m_images;   // made by _Init
    std::unique_ptr<CKtStreamEngine> m_stream; // made by _Init
};

#endif
