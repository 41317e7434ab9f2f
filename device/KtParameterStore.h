// The sensor's parameters: each setter sends one value with its command from the parameter
// table, each getter reads back the reply record that its reply handler filled; the
// parameter reply handlers with the length each accepts and the form it stores; the image
// quality asked for by the host.
#ifndef KT_DEVICE_PARAMETER_STORE_H
#define KT_DEVICE_PARAMETER_STORE_H

#include <atomic>
#include <cstdint>

#include "KtTavixDevice.h"
#include "device/KtDevicePorts.h"
#include "protocol/KtTavixCmdTransfer.h"

// What a parameter setter sends.
enum EKtParamPayload
{
    ePayloadWord, // the value as u32
    ePayloadBool, // 1 when the value is nonzero, else 0, as u32
    ePayloadByte  // the value's low byte only
};

// One row of the parameter table: its command, how the value travels, and whether it is
// refused while a stream runs.
struct SKtParamCommand
{
    EKtTavixDeviceCmd command;
    EKtParamPayload payload;
    bool refusedWhileStreaming;
};

// Thread safety: every operation from any thread; the On* handlers run on the receive
// thread. The store keeps no lock of its own: the values live in the sensor and in the
// command session's reply record (its lock), the image quality is atomic. Every operation
// that sends passes the gate's check first.
class CKtParameterStore
{
public:
    // The ports must outlive the store; device (not owned) is named in log lines.
    CKtParameterStore(IKtCommandPort& commands, IKtOperationGate& gate, IKtReplyRecord& replies, IKtHostPort& host,
                      const void* device);
    CKtParameterStore(const CKtParameterStore&) = delete;
    CKtParameterStore& operator=(const CKtParameterStore&) = delete;

    // The operations of the same names of the device interface, with their codes.
    int SetExpose(EKtNLExposeMode mode, unsigned int value);
    int GetExpose(EKtNLExposeMode& mode, unsigned int& value);
    int EnableAWB(unsigned char on);
    int IsEnableAWB(unsigned char& on);
    int SetFrameRate(unsigned short rate);
    int GetFrameRate(unsigned short& rate);
    int EnableAcc(unsigned char on);
    int EnableDenoise(unsigned char on);
    int EnableTransPicMode(unsigned char on);
    int IsEnableTransPicMode(int* code);
    int EnableDynamicROI(unsigned char on);
    int SetTriggerMode(unsigned int mode);
    int GetTriggerMode(unsigned int& mode);
    int SetRobotCalibParam(double* param);
    int GetRobotCalibParam(double* param);
    int SetLaserDetectMode(unsigned char mode);
    int SetDetectObjectCount(unsigned int count);
    int SetCameraGain(unsigned short gain);
    int GetCameraGain(unsigned short& gain);
    int SetDetectMode(unsigned int mode);
    int SetDetectThres(int first, int second);
    int GetDetectThres(int& first, int& second);
    int EnableEyeROI(bool on);
    int IsEnableEyeROI(bool& on);
    int EnableEdgeImage(bool on);
    int IsEnableEdgeImage(bool& on);
    int SetExposeThres(EKtExposeThresType type, unsigned int value);
    int GetExposeThres(EKtExposeThresType& type, unsigned int& value);
    int EnableEnhancedDetection(unsigned char on);
    int IsEnableEnhancedDetection(int* code);
    int EnableLowLevelLaserDetect(unsigned char on);
    int IsEnableLowLevelLaserDetect(int* code);
    int SetGap(unsigned int gap);
    int GetGap(int* code);
    int SetDebugCode(double code);
    int SetLogType(unsigned int type);
    int SwitchDebugMode(unsigned char on);
    void SetTransImageQuality(EKtNLImageCompress quality) { m_transImageQuality = static_cast<int>(quality); }
    EKtNLImageCompress GetTransImageQuality() const
    {
        return static_cast<EKtNLImageCompress>(m_transImageQuality.load());
    }

    // Reply handlers (the handler contract's codes).
    int OnExpose(const SKtProcFunParam* param);
    int OnWhiteBalance(const SKtProcFunParam* param);
    int OnDebugMode(const SKtProcFunParam* param);
    int OnEdgeMode(const SKtProcFunParam* param);
    int OnDenoise(const SKtProcFunParam* param);
    int OnDetectThres(const SKtProcFunParam* param);
    int OnEyeROI(const SKtProcFunParam* param);
    int OnEyeThresType(const SKtProcFunParam* param);
    int OnEyeThresValue(const SKtProcFunParam* param);
    int OnLaserThres(const SKtProcFunParam* param);
    int OnEnhancedDetection(const SKtProcFunParam* param);
    int OnLowLevelLaserStatus(const SKtProcFunParam* param);
    int OnGap(const SKtProcFunParam* param);
    int OnTriggerMode(const SKtProcFunParam* param);
    int OnFrameRate(const SKtProcFunParam* param);
    int OnCameraGain(const SKtProcFunParam* param);
    int OnRobotCalibParam(const SKtProcFunParam* param);
    int OnCircleOutputDetectParam(const SKtProcFunParam* param);
    int OnDetectGangueParam(const SKtProcFunParam* param);
    int OnPointInterval(const SKtProcFunParam* param);
    int OnCalibration(const SKtProcFunParam* param);
    int OnBaseHeight(const SKtProcFunParam* param);
    // Kept in the record at exactly 8 bytes; any payload goes to the host's data callback.
    int OnDetectParam(const SKtProcFunParam* param);
    // Goes to the host's data callback only.
    int OnCircleThirdDetectParam(const SKtProcFunParam* param);

private:
    int _SendParam(const SKtParamCommand& param, uint32_t value);
    int _SendBytes(const SKtParamCommand& param, const void* data, unsigned int length);
    int _ReadParam(const SKtParamCommand& param, SKtTavixNotifyData& reply);
    // The first reply byte of cmd's request (0 on failure); *code gets the request's code.
    int _ReadFlag(EKtTavixDeviceCmd cmd, int* code);

    IKtCommandPort& m_commands;
    IKtOperationGate& m_gate;
    IKtReplyRecord& m_replies;
    IKtHostPort& m_host;
    const void* const m_device;             // not owned; named in log lines
    std::atomic<int> m_transImageQuality;
};

#endif
