// Arbitrary replies to the stored-data requests of a device open on an in-process emulated
// sensor: the private-data areas, the masked key, kernel and custom data, the algorithm
// table and algorithm data. Byte 0 picks the request; the rest is the reply's payload. The
// device must copy no more than the caller's buffer holds and no more than arrived.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "KtKernel.h"
#include "KtMemory.h"
#include "KtResultCodes.h"
#include "KtTavixDevice.h"
#include "device/KtTavixDeviceFacade.h"
#include "fuzz/device/FuzzDevice.h"
#include "tools/sim/lib/SimDevice.h"
#include "tools/sim/lib/SimSensor.h"

namespace
{
constexpr unsigned int kBufferBytes = 64;
constexpr unsigned char kUntouched = 0xA5;

struct SFixture
{
    SFixture() : sensor("127.53.0.1")
    {
        KtLogUtils::SetLogSink([](int, const char*, void*) {}, nullptr);
        KtCreateMemBlockPool(&memPool);
        KtCreateSurfacePool(&surfacePool);
        sensor.Start();
        simDevice.reset(new CSimDevice(sensor, SSimDeviceConfig()));
        simDevice->Install();
        device = OpenFuzzDevice("127.53.0.1", 0x110, surfacePool, memPool);
        if (!device)
            abort();
    }

    // The sensor answers the request triple with one data packet carrying payload.
    void Script(unsigned int group, unsigned int item, const uint8_t* payload, size_t length)
    {
        SSimScript script;
        script.dataPackets.push_back(SSimPacket(group, item, 4, std::vector<unsigned char>(payload, payload + length)));
        sensor.SetScript(group, item, 2, script);
    }

    int Inject(unsigned int group, unsigned int item, const uint8_t* payload, size_t length)
    {
        return InjectFuzzPacket(device, memPool, SKtCommand(group, item, 4, 0), payload, length);
    }

    CSimSensor sensor;
    std::unique_ptr<CSimDevice> simDevice;
    IKtRandomMemBlockPool* memPool = nullptr;
    IKtSurfacePool* surfacePool = nullptr;
    CKtTavixDevice* device = nullptr;
    unsigned int algoNames = 0;
};

// True when no byte past limit was written.
bool UntouchedFrom(const unsigned char* buffer, size_t limit)
{
    for (size_t i = limit; i < kBufferBytes; ++i)
        if (buffer[i] != kUntouched)
            return false;
    return true;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    static SFixture* fixture = new SFixture();
    if (size < 1)
        return 0;
    const uint8_t* payload = input + 1;
    const size_t length = size - 1;
    unsigned char buffer[kBufferBytes];
    memset(buffer, kUntouched, sizeof(buffer));
    const unsigned int asked = kBufferBytes / 2;
    CKtTavixDevice* device = fixture->device;
    switch (input[0] % 6)
    {
    case 0:
    {
        // The area is read from the sensor once; later replies replace what the device holds.
        fixture->Inject(7, 31, payload, length);
        unsigned int areaSize = 0;
        if (device->ReadData(IKtDevice::eMatrixData, buffer, asked, &areaSize) == 0 && !UntouchedFrom(buffer, asked))
            abort();
        break;
    }
    case 1:
    case 2:
    case 3:
    {
        const unsigned int item = input[0] % 6 == 1 ? 50 : input[0] % 6 == 2 ? 52 : 48;
        fixture->Script(6, item, payload, length);
        unsigned int got = 0;
        int result = 0;
        if (item == 50)
            result = device->ReadData(IKtDevice::eKeyData, buffer, asked, &got);
        else if (item == 52)
            result = device->ReadData(IKtDevice::eKernelData, buffer, asked, &got);
        else
            result = device->ReadCustomData(3, buffer, asked);
        if (!UntouchedFrom(buffer, asked) || (result == 0 && length != asked))
            abort();
        if (result != 0 && buffer[0] != kUntouched)
            abort();
        break;
    }
    case 4:
    {
        // The table too is read once; an accepted reply holds exactly its count of records.
        const int accepted = fixture->Inject(6, 38, payload, length);
        SKtEyeInnerAlgoLibInfo infos[2];
        unsigned int count = 2;
        uint32_t announced = 0;
        if (length >= sizeof(announced))
            memcpy(&announced, payload, sizeof(announced));
        if (device->ReadAlgoInfo(infos, &count) == 0 && accepted == 0 && count != announced)
            abort();
        break;
    }
    case 5:
    {
        // A new name each time, so that every input is requested.
        char name[16];
        snprintf(name, sizeof(name), "algo-%u", fixture->algoNames++);
        fixture->Script(6, 39, payload, length);
        unsigned int capacity = asked;
        const int result = device->ReadAlgoData(name, buffer, capacity);
        if (!UntouchedFrom(buffer, asked) || (result == 0 && capacity > asked))
            abort();
        break;
    }
    }
    return 0;
}
