#include "device/KtParameterStore.h"

#include <cstring>

#include "KtResultCodes.h"
#include "device/KtCommandSession.h"
#include "device/KtReplyContract.h"

namespace
{
// The parameter table's rows, by the operation that sends them.
enum EKtParam
{
    eParamSetExpose,
    eParamGetExpose,
    eParamEnableAWB,
    eParamIsEnableAWB,
    eParamSetFrameRate,
    eParamGetFrameRate,
    eParamEnableAcc,
    eParamEnableDenoise,
    eParamEnableTransPicMode,
    eParamEnableDynamicROI,
    eParamSetTriggerMode,
    eParamGetTriggerMode,
    eParamSetRobotCalib,
    eParamGetRobotCalib,
    eParamSetLaserDetectMode,
    eParamSetDetectObjectCount,
    eParamSetCameraGain,
    eParamGetCameraGain,
    eParamSetDetectMode,
    eParamSetDetectThres,
    eParamGetDetectThres,
    eParamEnableEyeROI,
    eParamIsEnableEyeROI,
    eParamEnableEdgeImage,
    eParamIsEnableEdgeImage,
    eParamSetExposeThresType,
    eParamSetExposeThresValue,
    eParamGetExposeThresType,
    eParamGetExposeThresValue,
    eParamEnableEnhancedDetection,
    eParamEnableLowLevelLaser,
    eParamSetGap,
    eParamSetDebugCode,
    eParamSetLogType,
    eParamSwitchDebugMode,
    kParamCount
};

struct SKtParamRow
{
    EKtParam id;
    SKtParamCommand command;
};

// Command, payload form, refused while streaming.
constexpr SKtParamRow c_params[kParamCount] = {
    {eParamSetExpose, {eCmdSetExpose, ePayloadWord, true}},
    {eParamGetExpose, {eCmdGetExpose, ePayloadWord, true}},
    {eParamEnableAWB, {eCmdEnableAWB, ePayloadWord, true}},
    {eParamIsEnableAWB, {eCmdIsEnableAWB, ePayloadWord, true}},
    {eParamSetFrameRate, {eCmdSetFrameRate, ePayloadWord, true}},
    {eParamGetFrameRate, {eCmdGetFrameRate, ePayloadWord, true}},
    {eParamEnableAcc, {eCmdEnableAcc, ePayloadByte, true}},
    {eParamEnableDenoise, {eCmdEnableDenoise, ePayloadWord, true}},
    {eParamEnableTransPicMode, {eCmdEnableTransPicMode, ePayloadBool, true}},
    {eParamEnableDynamicROI, {eCmdEnableDynamicROI, ePayloadByte, true}},
    {eParamSetTriggerMode, {eCmdSetTriggerMode, ePayloadWord, true}},
    {eParamGetTriggerMode, {eCmdGetTriggerMode, ePayloadWord, true}},
    {eParamSetRobotCalib, {eCmdSetRobotCalibParam, ePayloadWord, true}},
    {eParamGetRobotCalib, {eCmdGetRobotCalibParam, ePayloadWord, true}},
    {eParamSetLaserDetectMode, {eCmdSetLaserDetectMode, ePayloadWord, true}},
    {eParamSetDetectObjectCount, {eCmdSetDetectObjectCount, ePayloadWord, true}},
    {eParamSetCameraGain, {eCmdSetCameraGain, ePayloadWord, true}},
    {eParamGetCameraGain, {eCmdGetCameraGain, ePayloadWord, false}},
    {eParamSetDetectMode, {eCmdSetDetectMode, ePayloadWord, false}},
    {eParamSetDetectThres, {eCmdSetDetectThres, ePayloadWord, false}},
    {eParamGetDetectThres, {eCmdGetDetectThres, ePayloadWord, false}},
    {eParamEnableEyeROI, {eCmdEnableEyeROI, ePayloadBool, false}},
    {eParamIsEnableEyeROI, {eCmdIsEnableEyeROI, ePayloadWord, false}},
    {eParamEnableEdgeImage, {eCmdEnableEdgeImage, ePayloadBool, false}},
    {eParamIsEnableEdgeImage, {eCmdIsEnableEdgeImage, ePayloadWord, false}},
    {eParamSetExposeThresType, {eCmdSetExposeThresType, ePayloadWord, false}},
    {eParamSetExposeThresValue, {eCmdSetExposeThresValue, ePayloadWord, false}},
    {eParamGetExposeThresType, {eCmdGetExposeThresType, ePayloadWord, false}},
    {eParamGetExposeThresValue, {eCmdGetExposeThresValue, ePayloadWord, false}},
    {eParamEnableEnhancedDetection, {eCmdEnableEnhancedDetection, ePayloadWord, false}},
    {eParamEnableLowLevelLaser, {eCmdEnableLowLevelLaserDetect, ePayloadWord, false}},
    {eParamSetGap, {eCmdSetGap, ePayloadWord, false}},
    {eParamSetDebugCode, {eCmdSetDebugCode, ePayloadWord, true}},
    {eParamSetLogType, {eCmdSetLogType, ePayloadWord, true}},
    {eParamSwitchDebugMode, {eCmdEnableTransPicMode, ePayloadWord, false}},
};

constexpr bool RowsInOrder()
{
    for (unsigned int i = 0; i < kParamCount; ++i)
        if (c_params[i].id != static_cast<EKtParam>(i))
            return false;
    return true;
}
static_assert(RowsInOrder(), "the parameter table holds one row per parameter, in the order of their ids");

constexpr const SKtParamCommand& Param(EKtParam id)
{
    return c_params[id].command;
}

uint32_t ReplyWord(const SKtTavixNotifyData& reply, unsigned int offset)
{
    uint32_t word = 0;
    memcpy(&word, reply.data + offset, sizeof(word));
    return word;
}
}

CKtParameterStore::CKtParameterStore(IKtCommandPort& commands, IKtOperationGate& gate, IKtReplyRecord& replies,
                                     IKtHostPort& host, const void* device)
    : m_commands(commands), m_gate(gate), m_replies(replies), m_host(host), m_device(device), m_transImageQuality(2)
{
}

int CKtParameterStore::_SendBytes(const SKtParamCommand& param, const void* data, unsigned int length)
{
    if (const int refused = m_gate.CheckCommand(param.refusedWhileStreaming))
        return refused;
    return m_commands.Execute(param.command, static_cast<unsigned char*>(const_cast<void*>(data)), length,
                              g_nTavixWaitForever);
}

int CKtParameterStore::_SendParam(const SKtParamCommand& param, uint32_t value)
{
    switch (param.payload)
    {
    case ePayloadByte:
    {
        const unsigned char byte = static_cast<unsigned char>(value);
        return _SendBytes(param, &byte, sizeof(byte));
    }
    case ePayloadBool:
        value = value != 0 ? 1 : 0;
        break;
    case ePayloadWord:
        break;
    }
    return _SendBytes(param, &value, sizeof(value));
}

int CKtParameterStore::_ReadParam(const SKtParamCommand& param, SKtTavixNotifyData& reply)
{
    if (const int refused = m_gate.CheckCommand(param.refusedWhileStreaming))
        return refused;
    return m_commands.Request(param.command, nullptr, 0, reply);
}

int CKtParameterStore::_ReadFlag(EKtTavixDeviceCmd cmd, int* code)
{
    SKtTavixNotifyData reply;
    int flag = 0;
    const int result = m_commands.Request(cmd, nullptr, 0, reply);
    if (result == 0)
        flag = reply.data[0];
    if (code)
        *code = result;
    return flag;
}

int CKtParameterStore::SetExpose(EKtNLExposeMode mode, unsigned int value)
{
    const SKtParamCommand& param = Param(eParamSetExpose);
    if (const int refused = m_gate.CheckCommand(param.refusedWhileStreaming))
        return refused;
    uint32_t payload[2] = {static_cast<uint32_t>(mode), value};
    return KtExecuteWithBusyRetry(m_commands, param.command, reinterpret_cast<unsigned char*>(payload),
                                  sizeof(payload), m_device);
}

int CKtParameterStore::GetExpose(EKtNLExposeMode& mode, unsigned int& value)
{
    SKtTavixNotifyData reply;
    const int result = _ReadParam(Param(eParamGetExpose), reply);
    if (result == 0)
    {
        mode = static_cast<EKtNLExposeMode>(ReplyWord(reply, 0));
        value = ReplyWord(reply, 4);
    }
    return result;
}

int CKtParameterStore::EnableAWB(unsigned char on)
{
    return _SendParam(Param(eParamEnableAWB), on);
}

int CKtParameterStore::IsEnableAWB(unsigned char& on)
{
    SKtTavixNotifyData reply;
    const int result = _ReadParam(Param(eParamIsEnableAWB), reply);
    if (result == 0)
        on = reply.data[0];
    return result;
}

int CKtParameterStore::SetFrameRate(unsigned short rate)
{
    return _SendParam(Param(eParamSetFrameRate), rate);
}

int CKtParameterStore::GetFrameRate(unsigned short& rate)
{
    SKtTavixNotifyData reply;
    const int result = _ReadParam(Param(eParamGetFrameRate), reply);
    if (result == 0)
        rate = static_cast<unsigned short>(ReplyWord(reply, 0) & 0xFFFFu);
    return result;
}

int CKtParameterStore::EnableAcc(unsigned char on)
{
    return _SendParam(Param(eParamEnableAcc), on);
}

int CKtParameterStore::EnableDenoise(unsigned char on)
{
    return _SendParam(Param(eParamEnableDenoise), on);
}

int CKtParameterStore::EnableTransPicMode(unsigned char on)
{
    return _SendParam(Param(eParamEnableTransPicMode), on);
}

int CKtParameterStore::IsEnableTransPicMode(int* code)
{
    if (m_gate.IsStreaming())
        return 0;
    return _ReadFlag(eCmdIsEnableTransPicMode, code);
}

int CKtParameterStore::EnableDynamicROI(unsigned char on)
{
    return _SendParam(Param(eParamEnableDynamicROI), on);
}

int CKtParameterStore::SetTriggerMode(unsigned int mode)
{
    return _SendParam(Param(eParamSetTriggerMode), mode);
}

int CKtParameterStore::GetTriggerMode(unsigned int& mode)
{
    SKtTavixNotifyData reply;
    const int result = _ReadParam(Param(eParamGetTriggerMode), reply);
    if (result == 0)
        mode = ReplyWord(reply, 0);
    return result;
}

int CKtParameterStore::SetRobotCalibParam(double* param)
{
    if (!param)
        return KT_E_DATA_MISSING;
    return _SendBytes(Param(eParamSetRobotCalib), param, 16 * sizeof(double));
}

int CKtParameterStore::GetRobotCalibParam(double* param)
{
    if (!param)
        return KT_E_DATA_MISSING;
    SKtTavixNotifyData reply;
    const int result = _ReadParam(Param(eParamGetRobotCalib), reply);
    if (result == 0)
        memcpy(param, reply.data, 16 * sizeof(double));
    return result;
}

int CKtParameterStore::SetLaserDetectMode(unsigned char mode)
{
    return _SendParam(Param(eParamSetLaserDetectMode), mode);
}

int CKtParameterStore::SetDetectObjectCount(unsigned int count)
{
    return _SendParam(Param(eParamSetDetectObjectCount), count);
}

int CKtParameterStore::SetCameraGain(unsigned short gain)
{
    return _SendParam(Param(eParamSetCameraGain), gain);
}

int CKtParameterStore::GetCameraGain(unsigned short& gain)
{
    SKtTavixNotifyData reply;
    const int result = _ReadParam(Param(eParamGetCameraGain), reply);
    if (result == 0)
        gain = static_cast<unsigned short>(ReplyWord(reply, 0) & 0xFFFFu);
    return result;
}

int CKtParameterStore::SetDetectMode(unsigned int mode)
{
    return _SendParam(Param(eParamSetDetectMode), mode);
}

int CKtParameterStore::SetDetectThres(int first, int second)
{
    uint32_t payload[2] = {static_cast<uint32_t>(first), static_cast<uint32_t>(second)};
    return _SendBytes(Param(eParamSetDetectThres), payload, sizeof(payload));
}

int CKtParameterStore::GetDetectThres(int& first, int& second)
{
    SKtTavixNotifyData reply;
    const int result = _ReadParam(Param(eParamGetDetectThres), reply);
    if (result == 0)
    {
        first = static_cast<int>(ReplyWord(reply, 0));
        second = static_cast<int>(ReplyWord(reply, 4));
    }
    return result;
}

int CKtParameterStore::EnableEyeROI(bool on)
{
    return _SendParam(Param(eParamEnableEyeROI), on);
}

int CKtParameterStore::IsEnableEyeROI(bool& on)
{
    SKtTavixNotifyData reply;
    const int result = _ReadParam(Param(eParamIsEnableEyeROI), reply);
    if (result == 0)
        on = reply.data[0] != 0;
    return result;
}

int CKtParameterStore::EnableEdgeImage(bool on)
{
    return _SendParam(Param(eParamEnableEdgeImage), on);
}

int CKtParameterStore::IsEnableEdgeImage(bool& on)
{
    SKtTavixNotifyData reply;
    const int result = _ReadParam(Param(eParamIsEnableEdgeImage), reply);
    if (result == 0)
        on = reply.data[0] != 0;
    return result;
}

int CKtParameterStore::SetExposeThres(EKtExposeThresType type, unsigned int value)
{
    int result = _SendParam(Param(eParamSetExposeThresType), static_cast<uint32_t>(type));
    if (result == 0 && type == eExposeThresTypeWithValue)
        result = _SendParam(Param(eParamSetExposeThresValue), value);
    return result;
}

int CKtParameterStore::GetExposeThres(EKtExposeThresType& type, unsigned int& value)
{
    SKtTavixNotifyData reply;
    int result = _ReadParam(Param(eParamGetExposeThresType), reply);
    if (result != 0)
        return result;
    type = static_cast<EKtExposeThresType>(ReplyWord(reply, 0));
    result = _ReadParam(Param(eParamGetExposeThresValue), reply);
    if (result != 0)
        return result;
    value = ReplyWord(reply, 0);
    return 0;
}

int CKtParameterStore::EnableEnhancedDetection(unsigned char on)
{
    return _SendParam(Param(eParamEnableEnhancedDetection), on);
}

int CKtParameterStore::IsEnableEnhancedDetection(int* code)
{
    return _ReadFlag(eCmdIsEnableEnhancedDetection, code);
}

int CKtParameterStore::EnableLowLevelLaserDetect(unsigned char on)
{
    return _SendParam(Param(eParamEnableLowLevelLaser), on);
}

int CKtParameterStore::IsEnableLowLevelLaserDetect(int* code)
{
    return _ReadFlag(eCmdIsEnableLowLevelLaserDetect, code);
}

int CKtParameterStore::SetGap(unsigned int gap)
{
    return _SendParam(Param(eParamSetGap), gap);
}

int CKtParameterStore::GetGap(int* code)
{
    SKtTavixNotifyData reply;
    int gap = 0;
    const int result = m_commands.Request(eCmdGetGap, nullptr, 0, reply);
    if (result == 0)
        gap = static_cast<int>(ReplyWord(reply, 0));
    if (code)
        *code = result;
    return gap;
}

int CKtParameterStore::SetDebugCode(double code)
{
    return _SendBytes(Param(eParamSetDebugCode), &code, sizeof(code));
}

int CKtParameterStore::SetLogType(unsigned int type)
{
    return _SendParam(Param(eParamSetLogType), type);
}

int CKtParameterStore::SwitchDebugMode(unsigned char on)
{
    return _SendParam(Param(eParamSwitchDebugMode), on);
}

int CKtParameterStore::OnExpose(const SKtProcFunParam* param)
{
    return KtStoreReply(m_replies, param, eReplyExact, 8, eStoreBytes);
}

int CKtParameterStore::OnWhiteBalance(const SKtProcFunParam* param)
{
    return KtStoreReply(m_replies, param, eReplyExact, 4, eStoreByteFlag);
}

int CKtParameterStore::OnDebugMode(const SKtProcFunParam* param)
{
    return KtStoreReply(m_replies, param, eReplyExact, 4, eStoreWordFlag);
}

int CKtParameterStore::OnEdgeMode(const SKtProcFunParam* param)
{
    return KtStoreReply(m_replies, param, eReplyExact, 4, eStoreWordFlag);
}

int CKtParameterStore::OnDenoise(const SKtProcFunParam* param)
{
    return KtStoreReply(m_replies, param, eReplyExact, 4, eStoreWordFlag);
}

int CKtParameterStore::OnDetectThres(const SKtProcFunParam* param)
{
    return KtStoreReply(m_replies, param, eReplyExact, 8, eStoreBytes);
}

int CKtParameterStore::OnEyeROI(const SKtProcFunParam* param)
{
    return KtStoreReply(m_replies, param, eReplyExact, 4, eStoreWordFlag);
}

int CKtParameterStore::OnEyeThresType(const SKtProcFunParam* param)
{
    return KtStoreReply(m_replies, param, eReplyExact, 4, eStoreBytes);
}

int CKtParameterStore::OnEyeThresValue(const SKtProcFunParam* param)
{
    return KtStoreReply(m_replies, param, eReplyExact, 4, eStoreBytes);
}

int CKtParameterStore::OnLaserThres(const SKtProcFunParam* param)
{
    return KtStoreReply(m_replies, param, eReplyExact, 4, eStoreBytes);
}

int CKtParameterStore::OnEnhancedDetection(const SKtProcFunParam* param)
{
    return KtStoreReply(m_replies, param, eReplyExact, 4, eStoreWordFlag);
}

int CKtParameterStore::OnLowLevelLaserStatus(const SKtProcFunParam* param)
{
    return KtStoreReply(m_replies, param, eReplyExact, 4, eStoreWordFlag);
}

int CKtParameterStore::OnGap(const SKtProcFunParam* param)
{
    return KtStoreReply(m_replies, param, eReplyExact, 4, eStoreBytes);
}

int CKtParameterStore::OnTriggerMode(const SKtProcFunParam* param)
{
    return KtStoreReply(m_replies, param, eReplyExact, 4, eStoreBytes);
}

int CKtParameterStore::OnFrameRate(const SKtProcFunParam* param)
{
    return KtStoreReply(m_replies, param, eReplyExact, 4, eStoreBytes);
}

int CKtParameterStore::OnCameraGain(const SKtProcFunParam* param)
{
    return KtStoreReply(m_replies, param, eReplyExact, 4, eStoreBytes);
}

int CKtParameterStore::OnRobotCalibParam(const SKtProcFunParam* param)
{
    return KtStoreReply(m_replies, param, eReplyExact, 16 * sizeof(double), eStoreBytes);
}

int CKtParameterStore::OnCircleOutputDetectParam(const SKtProcFunParam* param)
{
    return KtStoreReply(m_replies, param, eReplyExact, 12, eStoreBytes);
}

int CKtParameterStore::OnDetectGangueParam(const SKtProcFunParam* param)
{
    return KtStoreReply(m_replies, param, eReplyExact, 24, eStoreBytes);
}

int CKtParameterStore::OnPointInterval(const SKtProcFunParam* param)
{
    return KtStoreReply(m_replies, param, eReplyExact, 4, eStoreBytes);
}

int CKtParameterStore::OnCalibration(const SKtProcFunParam* param)
{
    return KtStoreReply(m_replies, param, eReplyExact, 4, eStoreWordFlag);
}

int CKtParameterStore::OnBaseHeight(const SKtProcFunParam* param)
{
    return KtStoreReply(m_replies, param, eReplyExact, 4, eStoreWordFlag);
}

int CKtParameterStore::OnDetectParam(const SKtProcFunParam* param)
{
    const int result = KtCheckReply(param, eReplyNonEmpty, 0);
    if (result != 0)
        return result;
    if (param->length == 8)
        m_replies.WriteReply(0, param->data, 8);
    IKtTavixDeviceCallBack* callBack = m_host.CallBack();
    if (callBack)
        callBack->OnDeviceData(eDeviceDataDetectParam, param->data, static_cast<unsigned int>(param->length));
    return 0;
}

int CKtParameterStore::OnCircleThirdDetectParam(const SKtProcFunParam* param)
{
    const int result = KtCheckReply(param, eReplyNonEmpty, 0);
    if (result != 0)
        return result;
    IKtTavixDeviceCallBack* callBack = m_host.CallBack();
    if (callBack)
        callBack->OnDeviceData(eDeviceDataCircleThirdDetectParam, param->data,
                               static_cast<unsigned int>(param->length));
    return 0;
}
