// Records that cross subsystem boundaries: the identity of one protocol command,
// the description of one sensor, image sizes and regions of interest.
#ifndef KT_COMMON_H
#define KT_COMMON_H

#include "KtExport.h"

// Identity of one protocol command. Two commands are equal only when all four
// fields, uniqueId included, are equal.
struct KT_API SKtCommand
{
    SKtCommand() : group(0), item(0), action(0), uniqueId(0) {}
    SKtCommand(unsigned int group_, unsigned int item_, unsigned int action_, unsigned int uniqueId_ = 0)
        : group(group_), item(item_), action(action_), uniqueId(uniqueId_) {}
    SKtCommand(const SKtCommand& other)
        : group(other.group), item(other.item), action(other.action), uniqueId(other.uniqueId) {}
    // Not virtual: the record's only virtual slots are operator= and operator==.
    ~SKtCommand() {}

    virtual SKtCommand& operator=(const SKtCommand& other)
    {
        group = other.group;
        item = other.item;
        action = other.action;
        uniqueId = other.uniqueId;
        return *this;
    }
    virtual bool operator==(const SKtCommand& other) const
    {
        return group == other.group && item == other.item && action == other.action &&
               uniqueId == other.uniqueId;
    }

    unsigned int group;    // command group ("cmd" or "Group" in logs)
    unsigned int item;     // item within the group
    unsigned int action;   // 1 write, 2 read, 3 act, 4 sensor report, 6 reply
    unsigned int uniqueId; // pairs a request with its reply; 0 in the command table
};

// Image size in pixels.
struct SKtVideoResolution
{
    unsigned int width;
    unsigned int height;
};

// A region of one camera image; passed between host and sensor uninterpreted, except
// that result decoders place a decoded image at (field1, field3).
struct SKtNLROIRect
{
    int field1;
    int field2;
    int field3;
    int field4;
};

// The 736-byte description of one sensor, made by discovery and given to device
// creation. Copied whole across the library boundary.
struct SKtNLTavixDeviceInfoEx
{
    unsigned int size;            // 736
    unsigned int deviceType;      // 1 for this sensor; device creation refuses others
    char name[64];
    char ip[16];                  // dotted IPv4 text; the command connection goes to port 6677
    char mac[18];                 // "xx:xx:xx:xx:xx:xx"
    char guid[64];                // made by the finder the first time it sees this mac
    char deviceId[64];            // replaced by the DevID version entry once the device has read it
    char info[256];
    unsigned char enumerated;     // 1 in the enumerator's stored copy
    unsigned int protocolVersion; // 3 or more: replies carry the request's unique id
    unsigned int hardwareFlags;   // bits 0-3 clock variant, 4-7 resolution code, 8-11 resolution fixed
    char name2[64];
    char ip2[16];
    char mac2[18];
    unsigned char reserved[66];
    SKtVideoResolution resolution; // from the resolution code
    char version[64];              // tenth entry of the version reply
};

// Width and height for the resolution code in bits 4-7 of hardwareFlags; 0 x 0 for
// an unknown code.
inline SKtVideoResolution KtResolutionFromHardwareFlags(unsigned int hardwareFlags)
{
    SKtVideoResolution resolution = {0, 0};
    switch (hardwareFlags & 0xF0)
    {
    case 16: resolution.width = 1280; resolution.height = 960; break;
    case 32: resolution.width = 960; resolution.height = 1280; break;
    case 48: resolution.width = 2048; resolution.height = 1520; break;
    case 64: resolution.width = 1536; resolution.height = 2048; break;
    case 80: resolution.width = 4096; resolution.height = 3040; break;
    default: break;
    }
    return resolution;
}

// Status values that reach the host's IKtDeviceNotify::OnNotify.
enum EKtDeviceWorkStatus
{
    eDeviceComing = 1,
    eDeviceReconnecting = 2,
    eDeviceBroken = 4,
    eDeviceEyeTimeOut = 5,
    eDeviceEyeUnstable = 6,
    eDeviceMemoryFull = 7,
    eDeviceWrongTimeStamp = 8,
    eDeviceTaskQueueFull = 11,
    eDeviceImageCaptureError = 12,
    eDeviceObjectArrived = 13,
    eDeviceObjectLeft = 14,
    // Stream recovery (KtEnableStreamRecovery), reported by the device itself:
    eDeviceRecoveryConnecting = 20,    // the stream's connection broke; reconnecting
    eDeviceRecoveryReinitialised = 21, // the sensor had restarted and was initialised again
    eDeviceRecoveryRestored = 22       // the stream runs again
};

#endif
