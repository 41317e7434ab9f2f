// The device a host application drives for one sensor: its interface chain
// (IKtDevice -> IKtEyeDevice -> IKtTavixDetectDevice -> IKtTavixDevice), the callbacks
// the host implements, the records its operations take, and the exported creation
// functions. The slot order of every interface here is fixed: hosts built against it
// depend on it.
#ifndef KT_TAVIX_DEVICE_H
#define KT_TAVIX_DEVICE_H

#include "KtCommon.h"
#include "KtDetectResult.h"
#include "KtExport.h"
#include "KtLaserResult.h"
#include "KtMemory.h"
#include "KtPoints.h"
#include "KtRebarResult.h"
#include "KtShapeResult.h"
#include "KtTavixDeviceCmd.h"
#include "KtUnknown.h"

class IKtDevice;

// Time-out that asks a device command to wait as long as the device's command time limit
// allows (KtSetDeviceCommandTimeout; by default 10 s) (milliseconds).
const unsigned int g_nTavixWaitForever = 0xFFFFFFFFu;

// Exposure modes: the sensor's numbers, passed through unchanged. The library names
// none of them and checks none: any 32-bit number is sent as given, and the sensor's
// documentation says which it accepts (the emulator accepts all, and treats value as the
// exposure time).
enum EKtNLExposeMode : unsigned int
{
};

// Image transfer quality sent with an image request: the sensor's numbers, passed through
// unchecked; only the default is named.
enum EKtNLImageCompress : unsigned int
{
    eNLImageCompressDefault = 2 // what a new device uses
};

// The status word the sensor reports for itself: the sensor's numbers, passed through.
enum EKtDeviceSystemStatus : unsigned int
{
    eDeviceSystemStatusNone = 0 // nothing reported yet
};

// Exposure threshold types: the sensor's numbers, passed through unchanged and unchecked;
// only the type that also sends its value is named.
enum EKtExposeThresType : unsigned int
{
    eExposeThresTypeWithValue = 0 // the one type whose value SetExposeThres sends as well
};

// Type codes that IKtTavixDeviceCallBack::OnDeviceData receives.
enum EKtDeviceDataType : unsigned int
{
    eDeviceDataDetectParam = 131,            // reply payload of a detect-parameter request
    eDeviceDataCircleThirdDetectParam = 135, // reply payload of a circle detect-parameter request
    eDeviceDataObjectCome = 136,             // an object arrived; the report's payload
    eDeviceDataObjectLeave = 137             // an object left; the report's payload
};

// What the host passes to Open (through void*).
struct SKtTavixOpenParam
{
    unsigned int width;     // image size used when the sensor does not fix its resolution
    unsigned int height;
    unsigned int reserved;  // ignored
    unsigned int initParam; // third word of the initialisation command
};

// The reply record: the decoded content of the last reply of each kind, at the offsets
// given per reply; RequestData copies it whole. Bytes a reply does not write keep what
// earlier replies left there.
struct SKtTavixNotifyData
{
    unsigned char data[648];
};

// The sensor's version texts. Bit n of mask is set when the entry with presence bit n
// was filled by a version reply; texts are NUL-terminated within their 64 bytes.
struct SKtNLVersionInfo
{
    unsigned long long mask;
    char reserved[64];        // bit 0; never filled
    char appVersion[64];      // bit 1
    char cameraVersion[64];   // bit 2
    char algoVersion[64];     // bit 3
    char apkVersion[64];      // bit 4
    char deviceId[64];        // bit 5
    char wifiVersion[64];     // bit 6
    char hdmiVersion[64];     // bit 7
    char productVersion[64];  // bit 8
    char firmwareVersion[64]; // bit 9; no version reply fills it
};

// One algorithm library of the sensor; carried as bytes, never interpreted.
struct SKtEyeInnerAlgoLibInfo
{
    unsigned char data[108];
};

// One face of a 3D model: indexCount indices into the model's points.
struct SKtNL3DObjectPanel
{
    int indexCount;
    unsigned int* indices; // not owned: the host's array
};

// One object of the 3D model, filled by the host. The arrays are the host's; the device
// only reads them while Set3DModelData runs.
struct SKtNL3DObjectDesc
{
    int objectType;
    SKtNL3DPoint* points;
    int pointCount;
    SKtNL3DPoint* auxPoints;
    int auxPointCount;
    SKtNL3DObjectLine* lines; // 8 bytes each, sent unchanged
    int lineCount;
    SKtNL3DObjectPanel* panels;
    int panelCount;
};

// Receives the device's work status changes. The device holds one reference while set.
// Called on the device's receive thread, or on a host thread whose command found the
// connection broken.
class IKtDeviceNotify : public IKtUnknown
{
public:
    // device is the reporting device (borrowed for the call); status is what happened.
    virtual void OnNotify(IKtDevice* device, EKtDeviceWorkStatus status) = 0;
};

// Receives reply payloads and object reports (EKtDeviceDataType codes). The device keeps
// the pointer without a reference; the host keeps it valid while set. Called on the
// device's receive thread; data is valid for the call only.
class IKtTavixDeviceCallBack
{
public:
    virtual void OnDeviceData(unsigned int type, unsigned char* data, unsigned int length) = 0;

protected:
    ~IKtTavixDeviceCallBack() {}
};

// Accepted by RegisterListener and ignored; it has no operations.
class IKtDeviceListener
{
protected:
    ~IKtDeviceListener() {}
};

// The out-parameter type of BeginGetAutoDetect; the device never writes one.
class IKtSignal : public IKtUnknown
{
};

// Receives streamed laser blocks between BeginGetAutoDetect and EndGetAutoDetect. No
// reference is held on it. Called on the device's receive thread with the device's result
// queue lock held: it must not call GetAutoDetectResult or StartDetect on that device.
class IKtEyeDeviceDataCallBack
{
public:
    // Never called by the library.
    virtual void OnAutoDetectBegin() {}
    // Never called by the library.
    virtual void OnAutoDetectEnd() {}
    // Never called by the library.
    virtual void OnAutoDetectError(int code) { (void)code; }
    // One frame's laser block, valid for the call; a host that keeps it adds a reference.
    virtual void OnAutoDetectBlock(IKtLaserEyeResultBlock* block) = 0;

protected:
    ~IKtEyeDeviceDataCallBack() {}
};

// Operations return 0 on success, a negative code of KtResultCodes.h, or the sensor's own
// nonzero status code (passed through; KT_E_SENSOR_BUSY when it is busy). Every operation
// that talks to the sensor blocks until its command ends; without a connection (before
// Open, after Close) it returns KT_E_BROKEN and sends nothing. "Refused while streaming"
// means KT_E_STREAMING, nothing sent, while a detection or capture stream runs. Custom,
// key and kernel data travel masked with the device ID text; while that text is empty
// their reads and writes return KT_E_STORED_DATA and send nothing.
// Thread safety: operations run on host threads and may be called from several at once;
// the device sends one command at a time. LockDevice/UnLockDevice let a host keep a
// sequence together. Callbacks arrive on the device's receive thread.
class IKtDevice : public IKtUnknown
{
public:
    // Stored-data areas of ReadData and WriteData; other values send nothing and return
    // KT_E_NOT_SUPPORTED.
    enum EKtOpDataType : unsigned int
    {
        eMatrixData = 1,
        eKeyData = 2,
        eKernelData = 3
    };

    // The description's deviceType (1).
    virtual int GetDeviceType() = 0;
    // The device's description, owned by the device and valid while it lives; sends nothing.
    virtual const SKtNLTavixDeviceInfoEx* GetDeviceInfo() = 0;
    // Connects to the sensor (TCP port 6677) and initialises it once per device object.
    // param points to an SKtTavixOpenParam. 0 also when already open; KT_E_TCP_CONNECT when
    // the connection cannot be made; KT_E_ARGUMENT for a null param.
    virtual int Open(void* param) = 0;
    // Drops the connection and the blocks kept from it; a running stream stays marked.
    // Ends the waits in GetAutoDetectResult and GetCaptureImage and returns once every
    // host thread has left them; until the next Open those return KT_E_BROKEN at once
    // when nothing is left to take.
    virtual void Close() = 0;
    // True while a connection exists and is not broken.
    virtual bool IsOpen() = 0;
    // Does nothing.
    virtual void Uninstall() = 0;
    // Holds one reference on notify (null allowed) and gives back the previous one.
    virtual void SetNotify(IKtDeviceNotify* notify) = 0;
    // Does nothing.
    virtual void RegisterListener(IKtDeviceListener* listener) = 0;
    // The device's capability word (13).
    virtual int GetDeviceCap() = 0;
    // The image size: the description's, or the open parameter's when the sensor does
    // not fix it.
    virtual void GetResolution(SKtVideoResolution& resolution) = 0;
    // Takes the device's recursive host lock; the device itself never takes it.
    virtual void LockDevice() = 0;
    // Gives the host lock back.
    virtual void UnLockDevice() = 0;
    // Reads a stored-data area into buffer (length bytes of room); *size (when not null)
    // gets the area's full size. Key and kernel data are unmasked with the device ID and
    // must have exactly length bytes: otherwise, with no reply or a null buffer,
    // KT_E_STORED_DATA (nothing copied; *size still told). Without a device ID text the
    // masked reads send nothing and return KT_E_STORED_DATA. The matrix area is read from
    // the sensor once, then copied.
    virtual int ReadData(EKtOpDataType type, unsigned char* buffer, unsigned int length, unsigned int* size) = 0;
    // Writes a stored-data area; key and kernel data go out masked with the device ID
    // (KT_E_STORED_DATA, nothing sent, without a device ID text, for null data with a
    // length, or for more data than one frame carries).
    virtual int WriteData(EKtOpDataType type, const unsigned char* data, unsigned int length) = 0;
    // Reads length bytes of custom data at offset into buffer, unmasked; KT_E_STORED_DATA
    // for no reply, a null buffer or a reply of another length.
    virtual int ReadCustomData(unsigned int offset, unsigned char* buffer, unsigned int length) = 0;
    // Writes length bytes of custom data at offset, masked with the device ID; refused as
    // WriteData's masked areas are.
    virtual int WriteCustomData(unsigned int offset, const unsigned char* data, unsigned int length) = 0;
    // The accepted range of algorithm data sizes: low 65, high 131072. Sends nothing.
    virtual void QueryAlgoDataRange(unsigned int& low, unsigned int& high) = 0;
};

// The camera side of the device: version, exposure, regions, gain, images, frame rate.
// Thread safety as IKtDevice.
class IKtEyeDevice : public IKtDevice
{
public:
    // Asks the sensor for its version texts and copies them into version. Refused while
    // streaming; version untouched on failure.
    virtual int GetVersion(SKtNLVersionInfo& version) = 0;
    // Switches denoising. Refused while streaming.
    virtual int EnableDenoise(unsigned char on) = 0;
    // Returns 0; sends nothing.
    virtual int IsEnableDenoise() = 0;
    // Sets the exposure; sent up to three times while the sensor answers busy. Refused
    // while streaming.
    virtual int SetExpose(EKtNLExposeMode mode, unsigned int value) = 0;
    // Reads the exposure. Refused while streaming; outputs untouched on failure.
    virtual int GetExpose(EKtNLExposeMode& mode, unsigned int& value) = 0;
    // Sets the detect regions of the two images (0 without sending when unchanged);
    // retried while busy, then read back. Refused while streaming.
    virtual int SetDetectROI(const SKtNLROIRect& left, const SKtNLROIRect& right) = 0;
    // Reads the detect regions from the sensor.
    virtual int GetDetectROI(SKtNLROIRect& left, SKtNLROIRect& right) = 0;
    // Sets the camera gain; camera is not used. Refused while streaming.
    virtual int SetCameraGain(unsigned int camera, unsigned short gain) = 0;
    // Reads the camera gain; camera is not used.
    virtual int GetCameraGain(unsigned int camera, unsigned short& gain) = 0;
    // Asks for one image pair, waiting up to timeout ms; *left and *right each get one
    // reference owned by the caller. Refused while streaming; KT_E_DATA_MISSING for a null
    // out-pointer or no image, KT_E_KEPT_PACKET_UNREADABLE for a packet that cannot be read
    // or an image that does not decode. On any failure both surfaces are null.
    virtual int GetImage(IKtSurface** left, IKtSurface** right, unsigned int timeout) = 0;
    // Returns 0.
    virtual int GetCoreEye() = 0;
    // Sets the frame rate. Refused while streaming.
    virtual int SetFrameRate(unsigned short rate) = 0;
    // Reads the frame rate. Refused while streaming; rate untouched on failure.
    virtual int GetFrameRate(unsigned short& rate) = 0;
    // Copies the 16 doubles of the Q matrix (row-major 4 x 4; zeros before the first read)
    // into matrix; returns 0 and sends nothing.
    virtual int GetQMatrix(double* matrix) = 0;
    // Not supported: KT_E_NOT_SUPPORTED.
    virtual int SetQMatrix(double* matrix) = 0;
    // Does nothing.
    virtual void ChangeEtherInfo(unsigned char* info) = 0;
    // Not supported: KT_E_NOT_SUPPORTED, nothing sent.
    virtual int WriteSerialNum(unsigned char* serial) = 0;
    // Not supported: KT_E_NOT_SUPPORTED, nothing sent.
    virtual int WriteDeviceID(char* deviceId) = 0;
    // Not supported: KT_E_NOT_SUPPORTED, nothing sent.
    virtual int WriteMACAddress(unsigned char* mac) = 0;
    // True when the sensor answers a system-status request.
    virtual bool CheckOnline() = 0;
    // Reconnects a broken connection; 0 or the connection's failure code.
    virtual int Reconnect() = 0;
};

// What a detect object needs of a device: raw command execution.
// Thread safety as IKtDevice.
class IKtTavixDetectDevice : public IKtEyeDevice
{
public:
    // Sends one command with its payload (data may be null when length is 0) and waits up
    // to timeout ms (g_nTavixWaitForever: the device's command time limit, see
    // KtSetDeviceCommandTimeout) for its end; wait has no effect. A broken connection leads
    // to one reconnect and one resend.
    virtual int ExecuteCmd(EKtTavixDeviceCmd cmd, unsigned char* data, unsigned int length, bool wait,
                           unsigned int timeout) = 0;
    // ExecuteCmd with the device's command time limit; on 0 copies the reply record into
    // reply, which stays untouched on failure.
    virtual int RequestData(EKtTavixDeviceCmd cmd, unsigned char* data, unsigned int length,
                            SKtTavixNotifyData& reply) = 0;
};

// The full device. Results handed out carry one reference owned by the caller.
// Thread safety as IKtDevice; GetAutoDetectResult may wait on one host thread while
// others run commands.
class IKtTavixDevice : public IKtTavixDetectDevice
{
public:
    // False.
    virtual bool IsReady() = 0;
    // One-shot detection with the caller's request payload. Unless the Q matrix cannot be
    // read, *out gets the result (or null when none was built) with a reference owned by
    // the caller, whatever the code.
    virtual int Detect(unsigned char* data, int length, IKtDetectResult** out) = 0;
    // One-shot laser detection; *out gets the laser block (or null) with a reference owned
    // by the caller.
    virtual int DetectLaser(IKtLaserEyeResultBlock** out) = 0;
    // Stores the image quality of later image requests; sends nothing.
    virtual void SetTransImageQuality(EKtNLImageCompress quality) = 0;
    // The stored image quality.
    virtual EKtNLImageCompress GetTransImageQuality() = 0;
    // The last status word the sensor reported; sends nothing.
    virtual EKtDeviceSystemStatus GetSystemStatus() = 0;
    // Sends a debug code. Refused while streaming.
    virtual int SetDebugCode(double code) = 0;
    // Sets the sensor's log type. Refused while streaming.
    virtual int SetLogType(unsigned int type) = 0;
    // Copies the last rebar counting result; its image (when not null) carries one
    // reference owned by the caller, who releases it.
    virtual void GetRebarResult(SKtRebarResult& result) = 0;
    // Selects the detect type (EKtDetectType) of later results; for types 0 and 17 to 20
    // it is also sent to the sensor (18 and 19 send the first word of data).
    virtual int SwitchDetectType(unsigned int type, unsigned char* data, unsigned int length) = 0;
    // Switches automatic white balance. Refused while streaming.
    virtual int EnableAWB(unsigned char on) = 0;
    // Reads the white balance switch. Refused while streaming.
    virtual int IsEnableAWB(unsigned char& on) = 0;
    // Switches acceleration. Refused while streaming.
    virtual int EnableAcc(unsigned char on) = 0;
    // Switches the dynamic region of interest. Refused while streaming.
    virtual int EnableDynamicROI(unsigned char on) = 0;
    // Switches the image transfer mode. Refused while streaming.
    virtual int EnableTransPicMode(unsigned char on) = 0;
    // Returns the image transfer flag (0 while streaming, code then untouched); *code (when
    // not null) gets the request's result.
    virtual int IsEnableTransPicMode(int* code) = 0;
    // Starts the capture stream; 0 without sending while a stream already runs.
    virtual int StartCapture() = 0;
    // Waits up to timeout ms for a streamed image pair; *left and *right each get one
    // reference owned by the caller. KT_E_NO_CAPTURE_STREAM without a stream, KT_E_TIMEOUT
    // when none comes, KT_E_DATA_MISSING when it was taken already, KT_E_KEPT_PACKET_UNREADABLE
    // for a pair that cannot be read or decoded. On any failure both surfaces are null.
    virtual int GetCaptureImage(IKtSurface** left, IKtSurface** right, unsigned int timeout) = 0;
    // Stops the capture stream and drops the kept image; the stream stays marked running
    // when the sensor refuses.
    virtual int StopCapture() = 0;
    // Starts the detection stream (the argument is not used), discarding results left from
    // an earlier stream. Refused while streaming. Select a detect type with
    // SwitchDetectType first (eDetectLaser for laser profiles): without one no result is
    // made, and the first dropped packet is logged as a warning.
    virtual int StartDetect(unsigned int reserved) = 0;
    // Takes the oldest streamed result, waiting up to timeout ms while the queue is empty;
    // the queue's reference passes to the caller. KT_E_TIMEOUT when none comes
    // (KT_E_RECOVERING while stream recovery restores the connection), KT_E_STREAM_STOPPED
    // or KT_E_BROKEN when StopDetect or Close ends the wait (after Close, KT_E_BROKEN at
    // once while the queue is empty), KT_E_CALLBACK_THREAD from a callback when the queue
    // is empty. The call holds a reference on the device while it runs: a host may close
    // and release the device from another thread meanwhile.
    virtual int GetAutoDetectResult(IKtDetectResult** out, unsigned int timeout) = 0;
    // Stops the detection stream; queued results stay. The stream stays running when the
    // sensor refuses.
    virtual int StopDetect() = 0;
    // True while a detection or capture stream runs.
    virtual bool IsAutoDetecting() = 0;
    // Returns 0.
    virtual int PreAutoDetect() = 0;
    // Stores callBack (no reference) for streamed laser blocks and starts the detection
    // stream; signal is not touched. The callback stays stored even when starting fails.
    virtual int BeginGetAutoDetect(IKtEyeDeviceDataCallBack* callBack, IKtSignal** signal) = 0;
    // Not supported: KT_E_NOT_SUPPORTED, *out (when out is not null) set to null.
    virtual int GetAutoDetectBlock(IKtLaserEyeResultBlock** out, unsigned int timeout) = 0;
    // Stops the detection stream and, when that succeeds, forgets the data callback.
    virtual int EndGetAutoDetect() = 0;
    // Sets the trigger mode. Refused while streaming.
    virtual int SetTriggerMode(unsigned int mode) = 0;
    // Reads the trigger mode. Refused while streaming.
    virtual int GetTriggerMode(unsigned int& mode) = 0;
    // Sets the 3D model's detection distances (0 without sending when unchanged);
    // KT_E_DATA_MISSING unless nearDistance < farDistance. Refused while streaming.
    virtual int Set3DModelDetectDistance(int nearDistance, int farDistance) = 0;
    // Sets the 3D model's three thresholds. Refused while streaming.
    virtual int Set3DModelThres(double thres1, double thres2, double thres3) = 0;
    // Sets the 3D model's minimum side length. Refused while streaming.
    virtual int Set3DModelMinSide(int side) = 0;
    // Sends count model descriptions (read during the call only); KT_E_DATA_MISSING for
    // null descs or a count below 1. Refused while streaming.
    virtual int Set3DModelData(SKtNL3DObjectDesc* descs, int count) = 0;
    // Sets the detect mode.
    virtual int SetDetectMode(unsigned int mode) = 0;
    // Sets the two detect thresholds.
    virtual int SetDetectThres(int thres1, int thres2) = 0;
    // Reads the two detect thresholds.
    virtual int GetDetectThres(int& thres1, int& thres2) = 0;
    // Switches the eye region of interest.
    virtual int EnableEyeROI(bool on) = 0;
    // Reads the eye region of interest switch.
    virtual int IsEnableEyeROI(bool& on) = 0;
    // Switches the edge image.
    virtual int EnableEdgeImage(bool on) = 0;
    // Reads the edge image switch.
    virtual int IsEnableEdgeImage(bool& on) = 0;
    // Sets the exposure threshold type, and for eExposeThresTypeWithValue its value too.
    virtual int SetExposeThres(EKtExposeThresType type, unsigned int value) = 0;
    // Reads the exposure threshold type, then its value; each written only when its own
    // request succeeded.
    virtual int GetExposeThres(EKtExposeThresType& type, unsigned int& value) = 0;
    // Sets the sensor's addresses: address and address2 are 4 bytes, first byte first;
    // macAddress is 6 bytes. Returns 0 whatever the sensor answers (the sensor may move
    // before its answers arrive; check with GetConfigEyeNetWork on a new connection), or
    // KT_E_BROKEN without a connection, KT_E_ARGUMENT for a null argument. Takes about
    // 300 ms. After a broken connection these commands are never sent again.
    virtual int ConfigEyeNetWork(const unsigned char* address, const unsigned char* macAddress,
                                 const unsigned char* address2) = 0;
    // Reads the sensor's addresses (4, 6 and 4 bytes) as the sensor sends them.
    virtual int GetConfigEyeNetWork(unsigned char* address, unsigned char* macAddress, unsigned char* address2) = 0;
    // Sets the second adapter's 4-byte address; adapter is not used.
    virtual int SetNetWorkAdapter(unsigned int adapter, const unsigned char* address) = 0;
    // Reads the second adapter's 4-byte address; adapter is not used.
    virtual int GetNetWorkAdapter(unsigned int adapter, unsigned char* address) = 0;
    // Sets the third-party server's 4-byte address, port and image sending: sends all
    // three, returns the first refusal's code (0 when all were accepted).
    virtual int ConfigThridNetWorkInfo(unsigned char* address, unsigned int port, bool sendImages) = 0;
    // Reads the third-party server settings, each output written only when its own request
    // succeeded; returns the result of the last request.
    virtual int GetConfigThridNetWorkInfo(unsigned char* address, unsigned int& port, bool& sendImages) = 0;
    // Sets the Wi-Fi settings; all four are NUL-terminated texts (macText too).
    // KT_E_ARGUMENT, nothing sent, for a null text or one holding a tab or line feed.
    virtual int ConfigWifiInfo(const char* ssid, const char* password, const unsigned char* macText,
                               const char* extra) = 0;
    // Reads the Wi-Fi settings: ssid, password and extra need 32 bytes each, mac 6 bytes
    // (left as it was when the sensor's text is not a MAC text).
    virtual int GetConfigWifiInfo(char* ssid, char* password, unsigned char* mac, char* extra) = 0;
    // Renames the sensor (NUL-terminated text; KT_E_ARGUMENT for null).
    virtual int RenameDeviceName(char* name) = 0;
    // Switches enhanced detection.
    virtual int EnableEnhancedDetection(unsigned char on) = 0;
    // Returns the enhanced detection flag; *code (when not null) gets the request's result.
    virtual int IsEnableEnhancedDetection(int* code) = 0;
    // Switches low-level laser detection.
    virtual int EnableLowLevelLaserDetect(unsigned char on) = 0;
    // Returns the low-level laser detection flag; *code (when not null) gets the result.
    virtual int IsEnableLowLevelLaserDetect(int* code) = 0;
    // Sets the gap.
    virtual int SetGap(unsigned int gap) = 0;
    // Returns the gap (0 on failure); *code (when not null) gets the request's result.
    virtual int GetGap(int* code) = 0;
    // Not supported: KT_E_NOT_SUPPORTED.
    virtual int EnableFlashLight(unsigned char on) = 0;
    // Stores callBack without a reference (null allowed); the host keeps it valid while set.
    virtual void SetCallBack(IKtTavixDeviceCallBack* callBack) = 0;
    // Sends the robot calibration (16 doubles). Refused while streaming.
    virtual int SetRobotCalibParam(double* param) = 0;
    // Reads the robot calibration into 16 doubles. Refused while streaming.
    virtual int GetRobotCalibParam(double* param) = 0;
    // Sets the laser detect mode. Refused while streaming.
    virtual int SetLaserDetectMode(unsigned char mode) = 0;
    // Sets the number of objects to detect. Refused while streaming.
    virtual int SetDetectObjectCount(unsigned int count) = 0;
    // The sensor's fixed disparity, as read at initialisation.
    virtual int GetFixDisparity() = 0;
};

// The device's algorithm and multi-eye data, reached from a device by a run-time type
// test (dynamic_cast). Thread safety as IKtDevice.
class IKtTavixDataExInterface
{
public:
    // Copies the sensor's algorithm library table: when *count is nonzero, infos is not
    // null and the table has at least *count entries, the first *count go to infos; then
    // *count = the table's size. Read from the sensor once. Refused while streaming.
    virtual int ReadAlgoInfo(SKtEyeInnerAlgoLibInfo* infos, unsigned int* count) = 0;
    // Copies the named algorithm data into buffer (when not null); length holds the
    // buffer's capacity on entry and the data's full size on return. Data larger than the
    // capacity is refused with KT_E_STORED_DATA and not copied. 0 with nothing written when
    // the sensor sends no data for the name; KT_E_ARGUMENT for a null name. The data of the
    // last name is kept, so asking again copies it without a request. Refused while streaming.
    virtual int ReadAlgoData(const char* name, unsigned char* buffer, unsigned int& length) = 0;
    // Writes the multi-eye data area.
    virtual int WriteMultiEyeData(unsigned char* data, unsigned int length) = 0;
    // Copies up to length bytes of the multi-eye data area into buffer; length then holds
    // the area's full size. Read from the sensor once.
    virtual int ReadMultiEyeData(unsigned char* buffer, unsigned int& length) = 0;

protected:
    ~IKtTavixDataExInterface() {}
};

// Creates a device for the described sensor (deviceType 1), holding a reference on each
// pool. True with *out holding one reference owned by the caller; false with *out null
// and the reason logged at error level.
KT_EXTERN_C bool KtCreateTavixDevice(const SKtNLTavixDeviceInfoEx& info, IKtSurfacePool* surfacePool,
                                     IKtRandomMemBlockPool* memPool, IKtDevice** out);

// The same, handing out the sensor's own interface, so that the host needs no cast.
inline bool KtCreateTavixDevice(const SKtNLTavixDeviceInfoEx& info, IKtSurfacePool* surfacePool,
                                IKtRandomMemBlockPool* memPool, IKtTavixDevice** out)
{
    IKtDevice* device = 0;
    const bool created = out && KtCreateTavixDevice(info, surfacePool, memPool, &device);
    if (out)
        *out = static_cast<IKtTavixDevice*>(device);
    return created;
}

// Connects to the described sensor and asks it to reset (5 s time-out), without
// initialising it. The command's result; KT_E_ARGUMENT for a description that is refused,
// KT_E_TCP_CONNECT when the connection cannot be made.
KT_EXTERN_C int KtResetTavixDevice(const SKtNLTavixDeviceInfoEx& info, IKtSurfacePool* surfacePool,
                                   IKtRandomMemBlockPool* memPool);

// Sets the time limit, in milliseconds, of the device's commands that have none of their
// own (default 10000; 0xFFFFFFFF: no limit). 0, or KT_E_ARGUMENT when device is null or
// not made by KtCreateTavixDevice. Any thread.
KT_EXTERN_C int KtSetDeviceCommandTimeout(IKtDevice* device, unsigned int milliseconds);

// Sets how many streamed results the device keeps for GetAutoDetectResult (default 3000,
// a few seconds of frames) and makes room for them now; past it the oldest result is
// dropped and counted. 0, or KT_E_ARGUMENT for a null or foreign device or a limit of 0.
// Any thread.
KT_EXTERN_C int KtSetResultQueueLimit(IKtDevice* device, unsigned int results);

// Sets how many bytes of result packets the device keeps for GetAutoDetectResult (default
// 16 MiB: about 250 frames of 2048 points, which with their decoded records keep a stalled
// host under 64 MiB per sensor); past it the oldest results are dropped and counted, as at
// the KtSetResultQueueLimit limit, whichever is reached first. The newest result is kept
// whatever its size. Takes effect with the next result. 0, or KT_E_ARGUMENT for a null or
// foreign device or a limit of 0. Any thread.
KT_EXTERN_C int KtSetResultQueueByteLimit(IKtDevice* device, unsigned long long bytes);

// *count = the results dropped from the device's full result queue since its creation.
// 0, or KT_E_ARGUMENT for a null or foreign device or a null count. Any thread.
KT_EXTERN_C int KtGetDroppedResultCount(IKtDevice* device, unsigned long long* count);

// Turns supervised streaming on or off (default off). On, a connection that breaks while
// a stream runs is restored by the device itself: it reconnects with a backoff, sends the
// initialisation again when the sensor restarted and restarts the stream with the same
// detect type, reporting each step through IKtDeviceNotify::OnNotify; meanwhile
// GetAutoDetectResult returns KT_E_RECOVERING instead of KT_E_TIMEOUT. 0, or KT_E_ARGUMENT
// for a null or foreign device. Any thread.
KT_EXTERN_C int KtEnableStreamRecovery(IKtDevice* device, bool enable);

// Replays the raw time stamps of a laser data text file through the stream time stamp
// checks; their warnings are the only output. Returns 0.
KT_EXTERN_C int KtTestLaserData(const char* path);

#endif
