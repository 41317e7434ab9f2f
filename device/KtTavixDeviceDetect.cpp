// One-shot detections, the detect type, rebar counting results and object reports.
#include <cstring>

#include "KtResultCodes.h"
#include "device/KtTavixDevice.h"
#include "protocol/KtPackageParser.h"
#include "results/KtScopedMemoryLock.h"
#include "results/KtTavixDataWindowPool.h"

namespace
{
constexpr unsigned int kPathBytes = 256;

// The code SwitchDetectType sends for a detect type; false when nothing is sent.
// Types 18 and 19 send the caller's first word instead (handled by the caller).
bool DetectTypeCode(unsigned int type, uint32_t& code)
{
    // Zero is a real code here (eDetectLaser17), so the return value, not code, tells the caller
    // whether to send.
    switch (type)
    {
    case eDetectLaser: code = 0xFFFFFFFFu; return true;
    case eDetectLaser17: code = 0; return true;
    case eDetectLaser20: code = 3; return true;
    default: return false;
    }
}
}

void CKtTavixDevice::_FillCreateParam(IKtDetectFactory::SKtCreateDetectResultParam& param)
{
    // Fields not filled below stay zero; OnReturnDetectResult sets the time stamp and frame index
    // afterwards.
    memset(&param, 0, sizeof(param));
    // One lock covers the matrix, both regions and the disparity, so a result is not made from a
    // mix of old and new settings.
    std::lock_guard<std::mutex> lock(m_infoLock);
    memcpy(param.qMatrix, m_qMatrix, sizeof(param.qMatrix));
    param.leftROI = m_leftROI;
    param.rightROI = m_rightROI;
    param.fixDisparity = m_fixDisparity;
}

// Copies the command and turns the packet's raw payload pointer into a window on its memory block.
// On success *dataBlock holds a reference that the caller must release.
int CKtTavixDevice::_MakeDataBlock(const SKtProcFunParam& param, SKtCommand& cmd,
                                   IKtTavixResultDataMemBlock** dataBlock)
{
    if (!param.command)
        return KT_E_ARGUMENT;
    cmd = *param.command;
    uint64_t offset = 0;
    {
        CKtScopedMemoryLock<IKtMemBlock> memory(param.block);
        // A negative length must be refused before the cast below: -1 would become the largest
        // 64-bit value, and with an offset of 200 the sum would wrap to 199 and pass the size
        // check.
        if (!memory.IsLocked() || param.length < 0 || param.data < memory.Data())
            return KT_E_ARGUMENT;
        // For a 1000-byte block with data at offset 200, a length of 800 ends exactly at 1000 and
        // is accepted, while 801 is refused.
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

// Runs one detection synchronously: the reply handler OnReturnDetectResult stores the result in
// m_detectResult, and this method picks it up once the command returns. *out is written only after
// the detect command has run; it may then be null, and it may hold a result even when the return
// code is an error.
int CKtTavixDevice::Detect(unsigned char* data, int length, IKtDetectResult** out)
{
    if (const int refused = _CheckCommand(false))
        return refused;
    // Set before the command goes out, because OnReturnDetectResult reads it to choose which kind
    // of result to build.
    m_laserMode = false;
    {
        // Earlier results are dropped first, so a detection that gets no reply cannot hand out the
        // previous one.
        std::lock_guard<std::mutex> lock(m_resultLock);
        KtSafeRelease(&m_laserBlock);
        KtSafeRelease(&m_detectResult);
    }
    int result = _UpdateQMatrix();
    if (result != 0)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Update QMatrix Failed");
        return result;
    }
    // A running stream does not refuse this call (_CheckCommand gets false), so the stream is
    // stopped before the detection is sent.
    _ExecuteCmd(eCmdStopStream, nullptr, 0, g_nTavixWaitForever);
    result = _ExecuteCmd(eCmdDetect, data, length > 0 ? static_cast<unsigned int>(length) : 0, g_nTavixWaitForever);
    IKtDetectResult* detectResult = nullptr;
    {
        // The extra reference is taken under the lock; otherwise a new reply could release the
        // object between the read and the AddRef.
        std::lock_guard<std::mutex> lock(m_resultLock);
        detectResult = m_detectResult;
        KtSafeAddRef(detectResult);
    }
    if (result != 0 && detectResult && KtGlobalSetting::GetSetting()->IsSaveFailedImage())
        _SaveFailedImages(detectResult);
    // The local reference passes to the caller, who must release it, or is given back here when no
    // result was asked for.
    if (out)
        *out = detectResult;
    else
        KtSafeRelease(&detectResult);
    if (result != 0)
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Detect Failed");
    return result;
}

// Writes both images of a failed detection as PNG files, but only when the result has the left and
// the right one. Each is first turned by FillImage into a surface for the device's resolution.
void CKtTavixDevice::_SaveFailedImages(IKtDetectResult* result)
{
    IKtSurface* images[2] = {nullptr, nullptr};
    result->GetSurface(&images[0], &images[1]);
    if (images[0] && images[1])
    {
        static const char* const names[2] = {"ErrLeftImage", "ErrRightImage"};
        for (int side = 0; side < 2; ++side)
        {
            IKtSurface* full = nullptr;
            // A side that cannot be filled is skipped; the other is still saved.
            if (!KtImageUtils::FillImage(images[side], m_surfacePool, m_deviceInfo.resolution, &full))
                continue;
            char path[kPathBytes];
            memset(path, 0, sizeof(path));
            KtFilesUtils::MakeCurDirFileName(names[side], "png", path);
            KtImageUtils::SaveImage(path, full, &m_deviceInfo.resolution);
            KtSafeRelease(&full);
        }
    }
    // Released outside the test above, so a lone image is given back too.
    KtSafeRelease(&images[0]);
    KtSafeRelease(&images[1]);
}

// The laser counterpart of Detect: the same sequence, but the reply is built into m_laserBlock and
// no failed images are saved. The caller owns the reference in *out, which may be null.
int CKtTavixDevice::DetectLaser(IKtLaserEyeResultBlock** out)
{
    if (const int refused = _CheckCommand(false))
        return refused;
    m_laserMode = true;
    {
        std::lock_guard<std::mutex> lock(m_resultLock);
        KtSafeRelease(&m_laserBlock);
        KtSafeRelease(&m_detectResult);
    }
    const int updated = _UpdateQMatrix();
    if (updated != 0)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Update QMatrix Failed");
        return updated;
    }
    _ExecuteCmd(eCmdStopStream, nullptr, 0, g_nTavixWaitForever);
    const int result = _ExecuteCmd(eCmdDetect, nullptr, 0, g_nTavixWaitForever);
    IKtLaserEyeResultBlock* block = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_resultLock);
        block = m_laserBlock;
        KtSafeAddRef(block);
    }
    if (out)
        *out = block;
    else
        KtSafeRelease(&block);
    return result;
}

// Reply handler for a detection: cuts the payload window, collects the creation settings and
// builds the object that Detect or DetectLaser is waiting to pick up.
int CKtTavixDevice::OnReturnDetectResult(SKtProcFunParam* param)
{
    int result = KT_E_ARGUMENT;
    if (!param)
        return result;
    SKtCommand cmd;
    IKtTavixResultDataMemBlock* dataBlock = nullptr;
    {
        // Cleared before the packet is examined, so a malformed reply leaves no older result
        // behind.
        std::lock_guard<std::mutex> lock(m_resultLock);
        KtSafeRelease(&m_detectResult);
    }
    if (_MakeDataBlock(*param, cmd, &dataBlock) != 0)
        return result;
    IKtDetectFactory::SKtCreateDetectResultParam record;
    _FillCreateParam(record);
    // Below g_nKtFirstUniqueIdVersion the command's uniqueId field serves as the time stamp; from
    // that version on the stamp is 0.
    record.timeStamp = m_deviceInfo.protocolVersion < g_nKtFirstUniqueIdVersion ? cmd.uniqueId : 0;
    record.frameIndex = 0;
    {
        std::lock_guard<std::mutex> lock(m_resultLock);
        if (m_laserMode)
        {
            KtSafeRelease(&m_laserBlock);
            // On failure result keeps its initial KT_E_ARGUMENT, whereas the other branch reports
            // KT_E_NO_DETECT_RESULT.
            if (m_detectFactory->CreateDetectLaserBlock(dataBlock, m_memBlockPool, m_surfacePool, record,
                                                        &m_laserBlock))
                result = 0;
        }
        else
        {
            KtSafeRelease(&m_detectResult);
            result = m_detectFactory->CreateDetectResult(m_detectType, dataBlock, m_surfacePool, record,
                                                         &m_detectResult)
                         ? 0
                         : KT_E_NO_DETECT_RESULT;
        }
    }
    KtSafeRelease(&dataBlock);
    return result;
}

int CKtTavixDevice::SwitchDetectType(unsigned int type, unsigned char* data, unsigned int length)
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
    // eDetectLaser20 sends 3, for example. A type without a code sends nothing, so result stays 0
    // and the type is still recorded below.
    if (send)
        result = _ExecuteWord(eCmdSwitchDetectType, code);
    // Recorded only on success, so a refused switch leaves the previous type in force for
    // OnReturnDetectResult.
    if (result == 0)
    {
        m_detectType = type;
        // Kept for a stream that recovery restarts.
        m_detectTypeCode = code;
        m_detectTypeCodeSent = send;
    }
    return result;
}

int CKtTavixDevice::OnCmdReturnResultCount(SKtProcFunParam* param)
{
    const int result = _CheckReply(param, eReplyNonEmpty, 0);
    if (result != 0)
        return result;
    // Held from the reset to the end of parsing, so GetRebarResult cannot copy a half-filled
    // record.
    std::lock_guard<std::mutex> lock(m_rebarLock);
    // The device's image reference is given back before the parser fills the record again.
    KtSafeRelease(&m_rebarResult.image);
    m_rebarResult.resultValue = 0;
    m_rebarResult.items.clear();
    m_rebarResult.positions.clear();
    KtParseRebarResult(m_deviceInfo.protocolVersion, param->data, static_cast<unsigned int>(param->length),
                       m_surfacePool, &m_rebarResult);
    return 0;
}

void CKtTavixDevice::GetRebarResult(SKtRebarResult& out)
{
    // The copy and the AddRef share one lock; between them a new count could otherwise release the
    // image.
    std::lock_guard<std::mutex> lock(m_rebarLock);
    out = m_rebarResult;
    // The caller's own reference: the receive thread may replace the device's at any time.
    KtSafeAddRef(out.image);
}

int CKtTavixDevice::_OnObjectReport(SKtProcFunParam* param, unsigned int dataType, EKtDeviceWorkStatus status)
{
    if (!param)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Invalid ParseData");
        return KT_E_REPLY_MISSING;
    }
    // Read once into a local, so the null test and the call use the same pointer even if the host
    // changes the callback meanwhile.
    IKtTavixDeviceCallBack* callBack = m_callBack;
    if (callBack)
        callBack->OnDeviceData(dataType, param->data, param->length > 0 ? static_cast<unsigned int>(param->length) : 0);
    // The status follows the data callback, and is sent even when no callback is set.
    _Notify(status);
    return 0;
}

int CKtTavixDevice::OnCmdObjectCome(SKtProcFunParam* param)
{
    return _OnObjectReport(param, eDeviceDataObjectCome, eDeviceObjectArrived);
}

int CKtTavixDevice::OnCmdObjectLeave(SKtProcFunParam* param)
{
    return _OnObjectReport(param, eDeviceDataObjectLeave, eDeviceObjectLeft);
}
