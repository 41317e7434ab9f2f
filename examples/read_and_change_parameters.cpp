// Opens the sensor at a known address without discovery, reads its frame rate, exposure
// and gain, sets a new frame rate and reads it back.
// Usage: read_and_change_parameters ADDRESS [FRAMES_PER_SECOND]
#include <KtTavix.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Prints what failed in words; true when result is KT_OK.
bool Check(const char* what, int result)
{
    if (result != KT_OK)
        std::printf("%s failed: %s (%s, %d)\n", what, KtResultCodeText(result), KtResultCodeName(result), result);
    return result == KT_OK;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::printf("usage: %s ADDRESS [FRAMES_PER_SECOND]\n", argv[0]);
        return 2;
    }
    const unsigned short newRate = static_cast<unsigned short>(argc > 2 ? std::atoi(argv[2]) : 50);

    // A description made by hand: device type 1, the address, the protocol version and the
    // resolution code (bits 4-7 of hardwareFlags; 1: 1280 x 960) with the clock variant
    // (bits 0-3; 1: 20 ns ticks).
    SKtNLTavixDeviceInfoEx info;
    std::memset(&info, 0, sizeof(info));
    info.size = sizeof(info);
    info.deviceType = 1;
    info.protocolVersion = 3;
    info.hardwareFlags = 0x11;
    info.resolution = KtResolutionFromHardwareFlags(info.hardwareFlags);
    _ktstrcpy(info.ip, sizeof(info.ip), argv[1]);

    IKtRandomMemBlockPool* memPool = nullptr;
    IKtSurfacePool* surfacePool = nullptr;
    KtCreateMemBlockPool(&memPool);
    KtCreateSurfacePool(&surfacePool);
    IKtTavixDevice* device = nullptr;
    bool done = false;
    if (KtCreateTavixDevice(info, surfacePool, memPool, &device))
    {
        SKtTavixOpenParam open = {info.resolution.width, info.resolution.height, 0, 0};
        unsigned short rate = 0;
        EKtNLExposeMode mode = EKtNLExposeMode();
        unsigned int exposure = 0;
        unsigned short gain = 0;
        if (Check("opening the sensor", device->Open(&open)) && Check("reading the frame rate", device->GetFrameRate(rate)) &&
            Check("reading the exposure", device->GetExpose(mode, exposure)) &&
            Check("reading the gain", device->GetCameraGain(0, gain)))
        {
            std::printf("frame rate: %u per second\n", rate);
            std::printf("exposure:   mode %u, value %u\n", static_cast<unsigned int>(mode), exposure);
            std::printf("gain:       %u\n", gain);
            if (Check("setting the frame rate", device->SetFrameRate(newRate)) &&
                Check("reading the frame rate", device->GetFrameRate(rate)))
            {
                std::printf("frame rate now: %u per second\n", rate);
                done = rate == newRate;
            }
        }
        device->Close();
        KtSafeRelease(&device);
    }
    KtSafeRelease(&surfacePool);
    KtSafeRelease(&memPool);
    return done ? 0 : 1;
}
