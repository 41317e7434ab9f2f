// Arbitrary packets (any group, item, action and payload) through the reply dispatch of a
// device that is open on an in-process emulated sensor and streams laser results.
// Input: byte 0 picks the triple (a handled one, or bytes 1-3 taken as group, item,
// action); the rest is the payload.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "KtKernel.h"
#include "KtMemory.h"
#include "KtResultCodes.h"
#include "KtTavixDevice.h"
#include "device/KtTavixDeviceFacade.h"
#include "fuzz/device/FuzzDevice.h"
#include "protocol/KtPackageParser.h"
#include "tools/sim/lib/SimDevice.h"
#include "tools/sim/lib/SimSensor.h"

namespace
{
// The triples the device handles.
const unsigned char c_triples[][3] = {
    {1, 12, 4},  {1, 124, 4}, {1, 1, 4},  {1, 10, 4}, {1, 11, 4}, {1, 129, 4}, {4, 17, 4}, {4, 15, 4},
    {4, 18, 4},  {4, 13, 4},  {2, 7, 4},  {2, 6, 4},  {5, 3, 4},  {5, 6, 4},   {5, 7, 4},  {125, 125, 4},
    {2, 2, 4},   {6, 2, 4},   {8, 10, 4}, {8, 3, 4},  {7, 11, 4}, {7, 18, 2},  {7, 20, 2}, {7, 22, 2},
    {7, 1, 4},   {7, 10, 4},  {7, 3, 4},  {7, 5, 4},  {7, 31, 4}, {7, 32, 4},  {2, 5, 4},  {6, 22, 4},
    {6, 23, 4},  {3, 14, 4},  {6, 1, 4},  {6, 24, 4}, {6, 25, 4}, {6, 32, 4},  {6, 37, 4}, {6, 38, 4},
    {6, 39, 4},  {7, 33, 4},  {6, 11, 4}, {6, 34, 4}, {6, 17, 4}, {5, 18, 4},  {5, 19, 4}, {3, 15, 4},
    {6, 35, 4},  {6, 48, 4},  {6, 50, 4}, {6, 52, 4}, {3, 16, 4},
};
constexpr size_t kTriples = sizeof(c_triples) / sizeof(c_triples[0]);

class CIgnoreData : public IKtTavixDeviceCallBack
{
public:
    void OnDeviceData(unsigned int, unsigned char*, unsigned int) override {}
};

struct SFixture
{
    SFixture() : sensor("127.43.0.1")
    {
        // Lines are still formatted, but not written.
        KtLogUtils::SetLogSink([](int, const char*, void*) {}, nullptr);
        KtCreateMemBlockPool(&memPool);
        KtCreateSurfacePool(&surfacePool);
        sensor.Start();
        simDevice.reset(new CSimDevice(sensor, SSimDeviceConfig()));
        simDevice->Install();
        // The stream is accepted but the emulator sends no frames: the fuzzer is the source.
        sensor.SetHandler(8, 7, 3, [](CSimSensor& s, const SSimFrame& request) { s.Answer(request, s.TakeScript(request)); });
        device = OpenFuzzDevice("127.43.0.1", 0x112, surfacePool, memPool);
        if (!device || device->SwitchDetectType(eDetectLaser, nullptr, 0) != 0 || device->StartDetect(0) != 0)
            abort();
        device->SetCallBack(&data);
    }

    CSimSensor sensor;
    std::unique_ptr<CSimDevice> simDevice;
    IKtRandomMemBlockPool* memPool = nullptr;
    IKtSurfacePool* surfacePool = nullptr;
    CKtTavixDevice* device = nullptr;
    CIgnoreData data;
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    static SFixture* fixture = new SFixture();
    if (size < 1)
        return 0;
    SKtCommand command;
    size_t offset = 1;
    if (input[0] < 240)
    {
        const unsigned char* triple = c_triples[input[0] % kTriples];
        command.group = triple[0];
        command.item = triple[1];
        command.action = triple[2];
    }
    else
    {
        if (size < 4)
            return 0;
        command.group = input[1];
        command.item = input[2];
        command.action = input[3];
        offset = 4;
    }
    InjectFuzzPacket(fixture->device, fixture->memPool, command, input + offset, size - offset);

    // Whatever was queued is taken and decoded, as a host would.
    IKtDetectResult* result = nullptr;
    while (fixture->device->GetAutoDetectResult(&result, 0) != KT_E_TIMEOUT)
    {
        IKtDetectLaserResult* laser = dynamic_cast<IKtDetectLaserResult*>(result);
        int count = 0;
        if (laser)
            laser->Get3DResult(eData3DPosition, count);
        IKtSurface* left = nullptr;
        IKtSurface* right = nullptr;
        if (result)
            result->GetSurface(&left, &right);
        KtSafeRelease(&left);
        KtSafeRelease(&right);
        KtSafeRelease(&result);
    }
    SKtRebarResult rebar;
    fixture->device->GetRebarResult(rebar);
    return 0;
}
