// The facade's parameter operations: the parameter store, which passes the state check
// of each row of its table; the detect regions go to the information store.
#include "KtResultCodes.h"
#include "device/KtTavixDeviceFacade.h"

int CKtTavixDevice::SetExpose(EKtNLExposeMode mode, unsigned int value)
{
    return m_params->SetExpose(mode, value);
}

int CKtTavixDevice::GetExpose(EKtNLExposeMode& mode, unsigned int& value)
{
    return m_params->GetExpose(mode, value);
}

int CKtTavixDevice::EnableAWB(unsigned char on)
{
    return m_params->EnableAWB(on);
}

int CKtTavixDevice::IsEnableAWB(unsigned char& on)
{
    return m_params->IsEnableAWB(on);
}

int CKtTavixDevice::SetFrameRate(unsigned short rate)
{
    return m_params->SetFrameRate(rate);
}

int CKtTavixDevice::GetFrameRate(unsigned short& rate)
{
    return m_params->GetFrameRate(rate);
}

int CKtTavixDevice::EnableAcc(unsigned char on)
{
    return m_params->EnableAcc(on);
}

int CKtTavixDevice::EnableDenoise(unsigned char on)
{
    return m_params->EnableDenoise(on);
}

int CKtTavixDevice::IsEnableDenoise()
{
    return 0;
}

int CKtTavixDevice::EnableTransPicMode(unsigned char on)
{
    return m_params->EnableTransPicMode(on);
}

int CKtTavixDevice::IsEnableTransPicMode(int* code)
{
    return m_params->IsEnableTransPicMode(code);
}

int CKtTavixDevice::EnableDynamicROI(unsigned char on)
{
    return m_params->EnableDynamicROI(on);
}

int CKtTavixDevice::SetTriggerMode(unsigned int mode)
{
    return m_params->SetTriggerMode(mode);
}

int CKtTavixDevice::GetTriggerMode(unsigned int& mode)
{
    return m_params->GetTriggerMode(mode);
}

int CKtTavixDevice::SetRobotCalibParam(double* param)
{
    return m_params->SetRobotCalibParam(param);
}

int CKtTavixDevice::GetRobotCalibParam(double* param)
{
    return m_params->GetRobotCalibParam(param);
}

int CKtTavixDevice::SetLaserDetectMode(unsigned char mode)
{
    return m_params->SetLaserDetectMode(mode);
}

int CKtTavixDevice::SetDetectObjectCount(unsigned int count)
{
    return m_params->SetDetectObjectCount(count);
}

int CKtTavixDevice::SetCameraGain(unsigned int camera, unsigned short gain)
{
    (void)camera;
    return m_params->SetCameraGain(gain);
}

int CKtTavixDevice::GetCameraGain(unsigned int camera, unsigned short& gain)
{
    (void)camera;
    return m_params->GetCameraGain(gain);
}

int CKtTavixDevice::SetDetectMode(unsigned int mode)
{
    return m_params->SetDetectMode(mode);
}

int CKtTavixDevice::SetDetectThres(int first, int second)
{
    return m_params->SetDetectThres(first, second);
}

int CKtTavixDevice::GetDetectThres(int& first, int& second)
{
    return m_params->GetDetectThres(first, second);
}

int CKtTavixDevice::EnableEyeROI(bool on)
{
    return m_params->EnableEyeROI(on);
}

int CKtTavixDevice::IsEnableEyeROI(bool& on)
{
    return m_params->IsEnableEyeROI(on);
}

int CKtTavixDevice::EnableEdgeImage(bool on)
{
    return m_params->EnableEdgeImage(on);
}

int CKtTavixDevice::IsEnableEdgeImage(bool& on)
{
    return m_params->IsEnableEdgeImage(on);
}

int CKtTavixDevice::SetExposeThres(EKtExposeThresType type, unsigned int value)
{
    return m_params->SetExposeThres(type, value);
}

int CKtTavixDevice::GetExposeThres(EKtExposeThresType& type, unsigned int& value)
{
    return m_params->GetExposeThres(type, value);
}

int CKtTavixDevice::EnableEnhancedDetection(unsigned char on)
{
    return m_params->EnableEnhancedDetection(on);
}

int CKtTavixDevice::IsEnableEnhancedDetection(int* code)
{
    return m_params->IsEnableEnhancedDetection(code);
}

int CKtTavixDevice::EnableLowLevelLaserDetect(unsigned char on)
{
    return m_params->EnableLowLevelLaserDetect(on);
}

int CKtTavixDevice::IsEnableLowLevelLaserDetect(int* code)
{
    return m_params->IsEnableLowLevelLaserDetect(code);
}

int CKtTavixDevice::SetGap(unsigned int gap)
{
    return m_params->SetGap(gap);
}

int CKtTavixDevice::GetGap(int* code)
{
    return m_params->GetGap(code);
}

int CKtTavixDevice::SetDebugCode(double code)
{
    return m_params->SetDebugCode(code);
}

int CKtTavixDevice::SetLogType(unsigned int type)
{
    return m_params->SetLogType(type);
}

int CKtTavixDevice::SetDetectROI(const SKtNLROIRect& left, const SKtNLROIRect& right)
{
    if (const int refused = _CheckCommand(true))
        return refused;
    return m_info.SetDetectROI(left, right, this);
}

int CKtTavixDevice::GetDetectROI(SKtNLROIRect& left, SKtNLROIRect& right)
{
    return m_info.GetDetectROI(left, right);
}

int CKtTavixDevice::EnableFlashLight(unsigned char on)
{
    (void)on;
    return KT_E_NOT_SUPPORTED;
}

void CKtTavixDevice::SetTransImageQuality(EKtNLImageCompress quality)
{
    m_params->SetTransImageQuality(quality);
}

EKtNLImageCompress CKtTavixDevice::GetTransImageQuality()
{
    return m_params->GetTransImageQuality();
}

int CKtTavixDevice::_SwitchDebugMode(unsigned char on)
{
    return m_params->SwitchDebugMode(on);
}
