#include "device/KtTavixDeviceFacade.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "KtResultCodes.h"
#include "device/KtSelfReference.h"
#include "framework/KtCreationLog.h"
#include "protocol/KtPackageParser.h"
#include "results/KtTavixDataWindowPool.h"

namespace
{
constexpr unsigned int kResetTimeoutMs = 5000;
constexpr unsigned int kDeviceCap = 13;
constexpr unsigned int kVersionEntries = 9;

// Log line of each version entry, by presence bit (1 to 9), with the entry's text.
struct SKtVersionLogRow
{
    const char* format;
    // Pointer to the 64-byte member that holds the text, so one loop can print every entry.
    char (SKtNLVersionInfo::*field)[64];
};

// Logs the exception being handled; call inside a catch block.
void LogCurrentException(const void* device, const char* where)
{
    try
    {
        // Rethrows the exception in flight to find its type; with none in flight this would end
        // the process.
        throw;
    }
    catch (const std::exception& error)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Device %p: %s: exception %s", device, where, error.what());
    }
    catch (...)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Device %p: %s: exception %s", device, where, "unknown");
    }
}
}

// The facade's side of the ports its components hold.
class CKtTavixDevice::CPorts : public IKtHostPort, public IKtOperationGate
{
public:
    explicit CPorts(CKtTavixDevice& device) : m_device(device) {}

    void Notify(EKtDeviceWorkStatus status) override { m_device._Notify(status); }
    bool DeliverNotify(EKtDeviceWorkStatus status) override { return m_device._DeliverNotify(status); }
    bool HasNotify() override
    {
        std::lock_guard<std::mutex> lock(m_device.m_notifyLock);
        return m_device.m_notify != nullptr;
    }
    IKtTavixDeviceCallBack* CallBack() override { return m_device.m_callBack; }
    int Reinitialise() override { return m_device._Reinitialise(); }

    int CheckCommand(bool refusedWhileStreaming) override { return m_device._CheckCommand(refusedWhileStreaming); }
    bool IsStreaming() override { return m_device.m_state.IsStreaming(); }

private:
    CKtTavixDevice& m_device;
};

CKtTavixDevice::CKtTavixDevice()
    : m_session(this, [this] { _OnReconnect(); }), m_info(m_session), m_network(m_session, m_session),
      m_model(m_session), m_packageParser(nullptr), m_detectFactory(nullptr), m_windowPool(nullptr),
      m_memBlockPool(nullptr), m_surfacePool(nullptr), m_notify(nullptr), m_callBack(nullptr), m_resolutionFixed(0),
      m_clockVariant(0), m_initParam(0), m_initialized(false), m_releasedInCallback(false)
{
    memset(&m_deviceInfo, 0, sizeof(m_deviceInfo));
}

CKtTavixDevice::~CKtTavixDevice()
{
    // First: no packet of the channel reaches this device any more, and no recovery runs.
    m_session.Shutdown();
    m_stream.reset();
    m_params.reset();
    m_data.reset();
    m_images.reset();
    KtSafeRelease(&m_memBlockPool);
    KtSafeRelease(&m_surfacePool);
    KtSafeRelease(&m_detectFactory);
    KtSafeRelease(&m_windowPool);
    KtSafeRelease(&m_packageParser);
    KtSafeRelease(&m_notify);
}

bool CKtTavixDevice::CreateInstance(const SKtNLTavixDeviceInfoEx& info, IKtSurfacePool* surfacePool,
                                    IKtRandomMemBlockPool* memPool, IKtDevice** out)
{
    if (!out)
        return false;
    CKtTavixDevice* device = new (std::nothrow) CKtTavixDevice();
    // A device that failed _Init is released here, which clears the pointer, so *out becomes null
    // and the result false.
    if (device && device->_Init(info, surfacePool, memPool) < 1)
        KtSafeRelease(&device);
    *out = device;
    return *out != nullptr;
}

int CKtTavixDevice::_Init(const SKtNLTavixDeviceInfoEx& info, IKtSurfacePool* surfacePool,
                          IKtRandomMemBlockPool* memPool)
{
    if (info.deviceType != 1)
        return 0;
    m_resolutionFixed = info.hardwareFlags & 0xF00u;
    m_clockVariant = info.hardwareFlags & 0xFu;
    m_surfacePool = surfacePool;
    KtSafeAddRef(m_surfacePool);
    m_memBlockPool = memPool;
    KtSafeAddRef(m_memBlockPool);
    memcpy(&m_deviceInfo, &info, sizeof(m_deviceInfo));
    if (!m_packageParser && !CKtPackageParser::CreateInstance(&m_packageParser))
        return 0;
    if (!m_detectFactory && !KtCreateDetectFactory(&m_detectFactory))
        return 0;
    if (!m_windowPool && !CKtTavixDataWindowPool::CreateInstance(&m_windowPool))
        return 0;
    m_ports.reset(new (std::nothrow) CPorts(*this));
    if (!m_ports)
        return 0;
    m_params.reset(new (std::nothrow) CKtParameterStore(m_session, *m_ports, m_session, *m_ports, this));
    if (!m_params)
        return 0;
    m_data.reset(new (std::nothrow) CKtStoredData(m_session, *m_ports, m_packageParser));
    if (!m_data)
        return 0;
    m_data->SetKey(m_deviceInfo.deviceId);
    m_images.reset(new (std::nothrow) CKtImageStore(m_session, m_info, m_packageParser, m_surfacePool));
    if (!m_images || !m_images->IsValid())
        return 0;
    const SKtStreamEngineSetup setup = {m_detectFactory, m_memBlockPool, m_surfacePool, m_windowPool,
                                        m_deviceInfo.protocolVersion, m_clockVariant, this};
    m_stream.reset(new (std::nothrow) CKtStreamEngine(setup, m_state, m_session, *m_ports, m_info, m_waits));
    return m_stream ? 1 : 0;
}

int CKtTavixDevice::ResetDevice(const SKtNLTavixDeviceInfoEx& info, IKtSurfacePool* surfacePool,
                                IKtRandomMemBlockPool* memPool)
{
    CKtTavixDevice* device = new (std::nothrow) CKtTavixDevice();
    if (!device)
        return KT_E_ARGUMENT;
    if (device->_Init(info, surfacePool, memPool) != 1)
    {
        KtSafeRelease(&device);
        return KT_E_ARGUMENT;
    }
    int result = device->m_session.Connect(device->m_memBlockPool, device->m_deviceInfo.ip,
                                           device->m_deviceInfo.protocolVersion, device);
    if (result == KT_OK)
        result = device->m_session.Execute(eCmdResetDevice, nullptr, 0, kResetTimeoutMs);
    KtSafeRelease(&device);
    return result;
}

// Gives null for a null device and for another implementation of IKtDevice; the Kt functions at
// the end rely on this to reject such arguments.
CKtTavixDevice* CKtTavixDevice::FromDevice(IKtDevice* device)
{
    return dynamic_cast<CKtTavixDevice*>(device);
}

void CKtTavixDevice::SetCommandTimeout(unsigned int milliseconds)
{
    m_session.SetCommandTimeout(milliseconds);
}

void CKtTavixDevice::SetResultQueueLimit(unsigned int results)
{
    m_stream->SetResultQueueLimit(results);
}

void CKtTavixDevice::SetResultQueueByteLimit(unsigned long long bytes)
{
    m_stream->GetResultQueue().SetByteLimit(bytes);
}

unsigned long long CKtTavixDevice::GetDroppedResultCount() const
{
    return m_stream->GetDroppedResultCount();
}

void CKtTavixDevice::EnableStreamRecovery(bool enable)
{
    m_stream->EnableRecovery(enable);
}

int CKtTavixDevice::GetDeviceType()
{
    return static_cast<int>(m_deviceInfo.deviceType);
}

const SKtNLTavixDeviceInfoEx* CKtTavixDevice::GetDeviceInfo()
{
    // Points into the device, so it is valid only as long as the device, and Open may change the
    // resolution behind it.
    return &m_deviceInfo;
}

int CKtTavixDevice::GetDeviceCap()
{
    return kDeviceCap;
}

void CKtTavixDevice::GetResolution(SKtVideoResolution& resolution)
{
    resolution = m_deviceInfo.resolution;
}

int CKtTavixDevice::Open(void* param)
{
    if (!param)
        return KT_E_ARGUMENT;
    if (IsOpen())
        return 0;
    const EKtDeviceState before = m_state.Get();
    // Another thread opens or closes the device now.
    if (!m_state.MoveTo(eDeviceOpening))
        return KT_E_BROKEN;
    // A broken channel that Close left in place is replaced (and released) here.
    const int connected = m_session.Connect(m_memBlockPool, m_deviceInfo.ip, m_deviceInfo.protocolVersion, this);
    if (connected != KT_OK)
    {
        m_state.MoveTo(before == eDeviceOpen ? eDeviceOpen : eDeviceClosed);
        return connected;
    }
    m_waits.Open();
    m_state.MoveTo(eDeviceOpen);

    const SKtTavixOpenParam* openParam = static_cast<const SKtTavixOpenParam*>(param);
    m_initParam = openParam->initParam;
    if (m_resolutionFixed == 0)
    {
        m_deviceInfo.resolution.width = openParam->width;
        m_deviceInfo.resolution.height = openParam->height;
    }
    return _InitDevice();
}

void CKtTavixDevice::Close()
{
    const bool closing = m_state.MoveTo(eDeviceClosing);
    // A broken channel goes as well: a closed device never reconnects by itself.
    m_session.Shutdown();
    m_images->Drop();
    m_data->DropMaskedReplies();
    m_waits.Shut([this] {
        m_stream->WakeResultWaiters(KT_E_BROKEN);
        m_images->Wake();
    });
    if (closing)
        m_state.MoveTo(eDeviceClosed);
}

unsigned int CKtTavixDevice::Release()
{
    const unsigned int before = m_refCount.fetch_sub(1);
    if (before != 1)
        return before - 1;
    if (m_session.OnCallbackThread())
        m_releasedInCallback = true;
    else
        delete this;
    return 0;
}

void CKtTavixDevice::_ReleaseHold()
{
    // Inside the delivery a last release only marks the device; the delivery deletes it.
    if (m_refCount.fetch_sub(1) == 1)
        m_releasedInCallback = true;
}

bool CKtTavixDevice::_HoldForDelivery()
{
    // A host thread's last release must not destroy the device while this thread is inside
    // it (a channel closed from a callback no longer waits for its receive thread). At 0
    // the destructor already runs and waits for this delivery through the channel.
    unsigned int count = m_refCount.load();
    // A failed exchange reloads count, so 0 is tested again on each round. A plain increment could
    // lift 0 to 1 on a device already being destroyed, and the matching release would then end it
    // a second time.
    while (count != 0)
        if (m_refCount.compare_exchange_weak(count, count + 1))
            return true;
    return false;
}

int CKtTavixDevice::_CheckCommand(bool refusedWhileStreaming)
{
    const int refused = m_session.RefuseOnCallbackThread();
    if (refused != KT_OK)
        return refused;
    return refusedWhileStreaming && m_state.IsStreaming() ? KT_E_STREAMING : KT_OK;
}

bool CKtTavixDevice::IsOpen()
{
    return m_session.IsConnected();
}

void CKtTavixDevice::Uninstall() {}

bool CKtTavixDevice::IsReady()
{
    return false;
}

void CKtTavixDevice::_LogVersionEntries(const SKtNLVersionInfo& version)
{
    static const SKtVersionLogRow rows[kVersionEntries] = {
        {"App Ver:%s", &SKtNLVersionInfo::appVersion},         {"Camera Ver:%s", &SKtNLVersionInfo::cameraVersion},
        {"Algo Ver:%s", &SKtNLVersionInfo::algoVersion},       {"Apk Ver:%s", &SKtNLVersionInfo::apkVersion},
        {"DevID :%s", &SKtNLVersionInfo::deviceId},            {"Wifi Ver:%s", &SKtNLVersionInfo::wifiVersion},
        {"HDMI Ver:%s", &SKtNLVersionInfo::hdmiVersion},       {"KeltoEye Ver:%s", &SKtNLVersionInfo::productVersion},
        {"FW Ver:%s", &SKtNLVersionInfo::firmwareVersion},
    };
    for (unsigned int bit = 1; bit <= kVersionEntries; ++bit)
    {
        // Bit n belongs to rows[n - 1], and bit 0 has no row: a mask of 0x22 has bits 1 and 5 set
        // and logs the App and DevID lines.
        if (!(version.mask & (1ull << bit)))
            continue;
        // The fields are 64-byte texts; a copy bounds one that arrived unterminated.
        char text[65];
        memcpy(text, version.*rows[bit - 1].field, 64);
        text[64] = '\0';
        KtLogUtils::PrintLog(KtLogUtils::eLogInfo, rows[bit - 1].format, text);
    }
}

int CKtTavixDevice::_InitDevice()
{
    if (m_initialized)
        return 0;
    uint32_t payload[3] = {m_deviceInfo.resolution.width, m_deviceInfo.resolution.height, m_initParam};
    int result = _ExecuteCmd(eCmdInitDevice, reinterpret_cast<unsigned char*>(payload), sizeof(payload), g_nTavixWaitForever);
    if (result != 0)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Init Device Failed");
        return result;
    }
    result = _UpdateInfo();
    if (result != 0)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Update Device Info Failed");
        return result;
    }
    SKtNLVersionInfo version;
    memset(&version, 0, sizeof(version));
    GetVersion(version);
    _LogVersionEntries(version);
    if (version.mask & (1ull << 5))
    {
        char deviceId[65];
        memcpy(deviceId, version.deviceId, 64);
        deviceId[64] = '\0';
        _ktstrcpy(m_deviceInfo.deviceId, sizeof(m_deviceInfo.deviceId), deviceId);
        m_data->SetKey(m_deviceInfo.deviceId);
    }
    _ExecuteCmd(eCmdGetFixDisparity, nullptr, 0, g_nTavixWaitForever);
    m_initialized = true;
    return 0;
}

int CKtTavixDevice::_Reinitialise()
{
    uint32_t payload[3] = {m_deviceInfo.resolution.width, m_deviceInfo.resolution.height, m_initParam};
    return _ExecuteCmd(eCmdInitDevice, reinterpret_cast<unsigned char*>(payload), sizeof(payload),
                       g_nTavixWaitForever);
}

int CKtTavixDevice::_ExecuteCmd(EKtTavixDeviceCmd cmd, unsigned char* data, unsigned int length,
                                unsigned int timeout)
{
    return m_session.Execute(cmd, data, length, timeout);
}

int CKtTavixDevice::_ExecuteWord(EKtTavixDeviceCmd cmd, uint32_t value)
{
    return m_session.ExecuteWord(cmd, value);
}

int CKtTavixDevice::ExecuteCmd(EKtTavixDeviceCmd cmd, unsigned char* data, unsigned int length, bool wait,
                               unsigned int timeout)
{
    (void)wait;
    return m_session.Execute(cmd, data, length, timeout);
}

int CKtTavixDevice::RequestData(EKtTavixDeviceCmd cmd, unsigned char* data, unsigned int length,
                                SKtTavixNotifyData& out)
{
    return m_session.Request(cmd, data, length, out);
}

void CKtTavixDevice::_OnReconnect()
{
    if (m_stream)
        m_stream->GetMonitor().OnReconnect();
}

bool CKtTavixDevice::CheckOnline()
{
    // Sends a real command, so a broken channel may be reconnected on the way and still give true.
    // On a callback thread the command is refused and the answer is false.
    return _ExecuteCmd(eCmdGetSysStatus, nullptr, 0, g_nTavixWaitForever) == 0;
}

int CKtTavixDevice::Reconnect()
{
    return m_session.Reconnect();
}

void CKtTavixDevice::SetNotify(IKtDeviceNotify* notify)
{
    // The new reference is taken before the old one is dropped, so setting the same object again
    // can't destroy it. Null removes the current one.
    KtSafeAddRef(notify);
    IKtDeviceNotify* previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_notifyLock);
        previous = m_notify;
        m_notify = notify;
    }
    // Released outside the lock, since a last release may run host code that calls back into
    // SetNotify.
    KtSafeRelease(&previous);
}

void CKtTavixDevice::RegisterListener(IKtDeviceListener* listener)
{
    (void)listener;
}

void CKtTavixDevice::SetCallBack(IKtTavixDeviceCallBack* callBack)
{
    // No reference is taken, unlike SetNotify: the host must keep the object alive while it is
    // set.
    m_callBack = callBack;
}

void CKtTavixDevice::LockDevice()
{
    m_deviceLock.lock();
}

void CKtTavixDevice::UnLockDevice()
{
    m_deviceLock.unlock();
}

void CKtTavixDevice::_Notify(EKtDeviceWorkStatus status)
{
    // The host is called without the lock: it may call SetNotify from its callback.
    IKtDeviceNotify* notify = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_notifyLock);
        notify = m_notify;
        // Keeps the object alive through the call even if another thread replaces it with
        // SetNotify meanwhile.
        KtSafeAddRef(notify);
    }
    if (notify)
    {
        try
        {
            notify->OnNotify(this, status);
        }
        catch (...)
        {
            KtSafeRelease(&notify);
            // Passed on to _DeliverNotify, which logs it, once the reference has been given back.
            throw;
        }
    }
    KtSafeRelease(&notify);
}

void CKtTavixDevice::OnNotifyDeviceWorkStatus(EKtDeviceWorkStatus status)
{
    if (status == eDeviceBroken)
        m_stream->OnConnectionBroken();
    else if (status == eDeviceComing)
        m_stream->OnSensorCameUp();
    _DeliverNotify(status);
}

bool CKtTavixDevice::_DeliverNotify(EKtDeviceWorkStatus status)
{
    const bool held = _HoldForDelivery();
    {
        CKtCommandSession::CDelivery delivering(m_session);
        try
        {
            _Notify(status);
        }
        catch (...)
        {
            LogCurrentException(this, "notify");
        }
        if (held)
            _ReleaseHold();
    }
    if (!m_releasedInCallback || m_session.OnCallbackThread())
        return true;
    delete this;
    return false;
}

int CKtTavixDevice::OnTransData(const SKtCommand& cmd, const SKtProcFunParam& param)
{
    m_stream->OnFrame(param);
    ReplyHandler handler = nullptr;
    if (!_QueryCmdFun(cmd, handler))
        return 0;
    SKtProcFunParam record = param;
    record.command = &cmd;
    int result = 0;
    const bool held = _HoldForDelivery();
    {
        CKtCommandSession::CDelivery delivering(m_session);
        try
        {
            result = (this->*handler)(&record);
        }
        catch (...)
        {
            LogCurrentException(this, "packet");
        }
        if (held)
            _ReleaseHold();
    }
    if (m_releasedInCallback && !m_session.OnCallbackThread())
        delete this;
    return result;
}

bool KtCreateTavixDevice(const SKtNLTavixDeviceInfoEx& info, IKtSurfacePool* surfacePool,
                         IKtRandomMemBlockPool* memPool, IKtDevice** out)
{
    if (!out)
        return KtLogCreation("KtCreateTavixDevice", false, out);
    // Checked here as well as in _Init, so that a wrong type gets a log line of its own. The %.16s
    // limits the address text to 16 characters even if it has no terminator.
    if (info.deviceType != 1)
        KtLogUtils::PrintLog(KtLogUtils::eLogError,
                             "KtCreateTavixDevice: device type %u of %.16s is not 1, the only type this library "
                             "drives (fill deviceType of a description made by hand)\n",
                             info.deviceType, info.ip);
    else
        return KtLogCreation("KtCreateTavixDevice", CKtTavixDevice::CreateInstance(info, surfacePool, memPool, out),
                             out);
    *out = nullptr;
    return false;
}

int KtResetTavixDevice(const SKtNLTavixDeviceInfoEx& info, IKtSurfacePool* surfacePool,
                       IKtRandomMemBlockPool* memPool)
{
    return CKtTavixDevice::ResetDevice(info, surfacePool, memPool);
}

int KtSetDeviceCommandTimeout(IKtDevice* device, unsigned int milliseconds)
{
    CKtTavixDevice* tavix = CKtTavixDevice::FromDevice(device);
    if (!tavix)
        return KT_E_ARGUMENT;
    tavix->SetCommandTimeout(milliseconds);
    return KT_OK;
}

int KtSetResultQueueLimit(IKtDevice* device, unsigned int results)
{
    CKtTavixDevice* tavix = CKtTavixDevice::FromDevice(device);
    // Zero is refused here, whereas the queue itself would raise it to 1.
    if (!tavix || results == 0)
        return KT_E_ARGUMENT;
    tavix->SetResultQueueLimit(results);
    return KT_OK;
}

int KtSetResultQueueByteLimit(IKtDevice* device, unsigned long long bytes)
{
    CKtTavixDevice* tavix = CKtTavixDevice::FromDevice(device);
    if (!tavix || bytes == 0)
        return KT_E_ARGUMENT;
    tavix->SetResultQueueByteLimit(bytes);
    return KT_OK;
}

int KtGetDroppedResultCount(IKtDevice* device, unsigned long long* count)
{
    CKtTavixDevice* tavix = CKtTavixDevice::FromDevice(device);
    // The count runs over the device's whole life: neither a new stream nor clearing the queue
    // sets it back.
    if (!tavix || !count)
        return KT_E_ARGUMENT;
    *count = tavix->GetDroppedResultCount();
    return KT_OK;
}

int KtEnableStreamRecovery(IKtDevice* device, bool enable)
{
    CKtTavixDevice* tavix = CKtTavixDevice::FromDevice(device);
    if (!tavix)
        return KT_E_ARGUMENT;
    tavix->EnableStreamRecovery(enable);
    return KT_OK;
}
