// Detect objects: one per kind of detection the sensor runs (lines, rectangles, triangles,
// workpiece slots, cow nipples, red dates, asparagus). A host gets one, unattached, from
// IKtDetectFactory::CreateDetectObj by detect type, attaches it to an open device with
// KtAttachDetectDevice, sets the detection's parameters and triggers it. Each call that
// reaches the sensor is one command sent through the device's ExecuteCmd, whose result
// it returns; the results themselves arrive through the device's own result path.
// Operations that would send return KT_E_ARGUMENT while no device is attached; setters
// that only store values work unattached. A setter that sends keeps the new value only
// when the sensor accepted it, so that a refused value is sent again on the next call.
// Thread safety (every detect object): none inside; a host that uses one object from
// several threads serialises the calls itself.
#ifndef KT_DETECT_OBJECT_H
#define KT_DETECT_OBJECT_H

#include <vector>

#include "KtCommon.h"
#include "KtDetectResult.h"
#include "KtExport.h"
#include "KtUnknown.h"

class IKtDevice;

// Accepted by RegisterResultSink and ignored; it has no operations.
class IKtEyeDeviceSink
{
protected:
    ~IKtEyeDeviceSink() {}
};

// The out-parameter type of QueryAlgo, which never hands one out.
class IKtEyeAlgo : public IKtUnknown
{
};

// A rectangle size the rectangle detection looks for; sent byte for byte.
struct SKtNLSizeD
{
    double width;
    double height;
};

// A triangle the triangle detection looks for (24 bytes); sent byte for byte.
struct SKtNLTriangleInfo
{
    double values[3];
};

// What every detect object offers.
class IKtDetect : public IKtUnknown
{
public:
    // The detect type (EKtDetectType) the object stands for.
    virtual unsigned int GetDetectType() = 0;
    // Leaves resolution untouched.
    virtual void GetResolution(SKtVideoResolution& resolution) = 0;
    // Triggers one detection; the device's result, or KT_E_ARGUMENT unattached.
    virtual int Detect() = 0;
    // Not supported: KT_E_NOT_SUPPORTED.
    virtual int EnableAutoDetect(bool enable) = 0;
    // False.
    virtual bool IsAutoDetecting() = 0;
    // KT_E_ARGUMENT; *out untouched (results come through the device).
    virtual int GetDetectResult(IKtDetectResult** out) = 0;
    // Does nothing.
    virtual void RegisterResultSink(IKtEyeDeviceSink* sink) = 0;
    // Does nothing.
    virtual void UnRegisterResultSink() = 0;
    // Not supported: KT_E_NOT_SUPPORTED_BY_OBJECT; *out untouched.
    virtual int QueryAlgo(IKtEyeAlgo** out) = 0;
};

// Shape detections with a detection distance range.
class IKtDetectShape : public IKtDetect
{
public:
    // Sends the range and returns the sensor's answer, storing the range when it is 0.
    // KT_E_ARGUMENT unattached; the line, rectangle and workpiece slot refuse
    // (KT_E_ARGUMENT) unless minDistance < maxDistance, and skip the stored range (the line
    // with 0, the others with KT_E_ARGUMENT); the triangle sends any range. The line stops
    // the sensor first.
    virtual int SetDetectDistance(int minDistance, int maxDistance) = 0;
    // The stored range.
    virtual void GetDetectDistance(int& minDistance, int& maxDistance) = 0;
    // Stores the number of shapes to check; not sent.
    virtual void SetCheckShapeCount(int count) = 0;
    // The stored number of shapes to check.
    virtual int GetCheckShapeCount() = 0;
};

// Line detection (type 4).
class IKtDetectLine : public IKtDetectShape
{
public:
    virtual unsigned int GetDetectType() { return eDetectLine; }
};

// Rectangle detection (type 5); the sizes go out with the next Detect.
class IKtDetectRect : public IKtDetectShape
{
public:
    virtual unsigned int GetDetectType() { return eDetectRect; }
    // Stores a copy of sizes; KT_E_ARGUMENT unattached. Sends nothing.
    virtual int SetDetectRectParam(const std::vector<SKtNLSizeD>& sizes) = 0;
    // Copies the stored sizes out.
    virtual void GetDetectRectParam(std::vector<SKtNLSizeD>& sizes) = 0;
};

// Triangle detection (type 6); the triangles go out with the next Detect.
class IKtDetectTriangle : public IKtDetectShape
{
public:
    virtual unsigned int GetDetectType() { return eDetectTriangle; }
    // Stores a copy of triangles; KT_E_ARGUMENT unattached. Sends nothing.
    virtual int SetDetectTriangleParam(const std::vector<SKtNLTriangleInfo>& triangles) = 0;
    // Copies the stored triangles out.
    virtual void GetDetectTriangleParam(std::vector<SKtNLTriangleInfo>& triangles) = 0;
};

// Workpiece slot detection (type 7).
class IKtDetectWorkPieceSlot : public IKtDetectShape
{
public:
    virtual unsigned int GetDetectType() { return eDetectWorkPieceSlot; }
    // Sends the catch direction and returns the sensor's answer, storing it when that is 0;
    // 0 without sending for the stored direction; KT_E_ARGUMENT unattached.
    virtual int SetCatchDirect(unsigned char direction) = 0;
    // The stored catch direction.
    virtual unsigned char GetCatchDirect() = 0;
    // Sends the workpiece standard file whole; nothing without a device or for a missing
    // or empty file. Reports nothing.
    virtual void SendWorkpieceStandardFile(const char* path) = 0;
    // Sends the machine data file whole, as SendWorkpieceStandardFile.
    virtual void SendMachineDataFile(const char* path) = 0;
};

// Cow nipple detection (type 8).
class IKtDetectCowNipple : public IKtDetect
{
public:
    virtual unsigned int GetDetectType() { return eDetectCowNipple; }
    // Sends the pair and returns the sensor's answer, storing the pair when it is 0; 0
    // without sending for the stored pair; KT_E_ARGUMENT unattached or when low > high.
    virtual int SetDetectCowNippleParam(int low, int high) = 0;
    // The stored pair; returns 0.
    virtual int GetDetectCowNippleParam(int& low, int& high) = 0;
};

// Red dates detection (type 9).
class IKtDetectRedDates : public IKtDetect
{
public:
    virtual unsigned int GetDetectType() { return eDetectRedDates; }
    // Stores the target width; not sent. Returns 0.
    virtual int SetTargetWidth(double width) = 0;
};

// Asparagus detection (type 10).
class IKtDetectAsparagus : public IKtDetect
{
public:
    virtual unsigned int GetDetectType() { return eDetectAsparagus; }
    // Stores the target width; not sent. Returns 0.
    virtual int SetTargetWidth(double width) = 0;
};

// Attaches a detect object made by a detect factory to a device, holding one reference on
// the device until it is detached or the object goes; the workpiece slot then sends its
// attach command (result ignored). KT_E_ARGUMENT when detect is null or not made by this
// library, when it is attached already, or when device is null or cannot execute
// commands; 0 otherwise.
KT_EXTERN_C int KtAttachDetectDevice(IKtDetect* detect, IKtDevice* device);

// Detaches the object's device, giving its reference back; does nothing for null or an
// unattached object.
KT_EXTERN_C void KtDetachDetectDevice(IKtDetect* detect);

#endif
