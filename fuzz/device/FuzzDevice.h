// A device for the device fuzz targets: opened on an in-process emulated sensor, and fed
// packets as its command channel would hand them over.
#ifndef KT_FUZZ_DEVICE_H
#define KT_FUZZ_DEVICE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KtKernel.h"
#include "KtMemory.h"
#include "KtTavixDevice.h"
#include "device/KtTavixDeviceFacade.h"
#include "protocol/KtPackageParser.h"

// Creates the device for the sensor at address and opens it; null when either fails.
inline CKtTavixDevice* OpenFuzzDevice(const char* address, unsigned int hardwareFlags, IKtSurfacePool* surfacePool,
                                      IKtRandomMemBlockPool* memPool)
{
    SKtNLTavixDeviceInfoEx info;
    memset(&info, 0, sizeof(info));
    info.size = sizeof(info);
    info.deviceType = 1;
    strncpy(info.ip, address, sizeof(info.ip) - 1);
    info.protocolVersion = 3;
    info.hardwareFlags = hardwareFlags;
    info.resolution = KtResolutionFromHardwareFlags(info.hardwareFlags);
    IKtDevice* created = nullptr;
    KtCreateTavixDevice(info, surfacePool, memPool, &created);
    CKtTavixDevice* device = dynamic_cast<CKtTavixDevice*>(created);
    SKtTavixOpenParam param = {1280, 960, 0, 0};
    if (device && device->Open(&param) == 0)
        return device;
    KtSafeRelease(&created);
    return nullptr;
}

// Hands the device one packet in a block of memPool, as its channel would; the handler's
// result, or -1 when no block could be had.
inline int InjectFuzzPacket(CKtTavixDevice* device, IKtRandomMemBlockPool* memPool, const SKtCommand& command,
                            const uint8_t* payload, size_t length)
{
    std::vector<unsigned char> frame;
    CKtPackageParser::AppendFrame(command, payload, static_cast<unsigned int>(length), frame);
    IKtMemBlock* block = nullptr;
    if (!memPool->GetMemBlock(static_cast<unsigned int>(frame.size()), &block))
        return -1;
    int result = -1;
    IKtMemBlock::SKtLockMemory memory = {nullptr, 0};
    if (block->LockMemory(memory))
    {
        memcpy(memory.data, frame.data(), frame.size());
        SKtProcFunParam param = {block, memory.data + g_nKtFrameHeaderSize, static_cast<int>(length)};
        result = device->OnTransData(command, param);
        block->UnLockMemory();
    }
    KtSafeRelease(&block);
    return result;
}

#endif
