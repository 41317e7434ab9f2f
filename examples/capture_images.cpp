// Opens the sensor at a known address, captures one image pair and writes it as
// left.png and right.png (or into the folder given).
// Usage: capture_images ADDRESS [FOLDER]
#include <KtTavix.h>

#include <cstdio>
#include <cstring>
#include <string>

// Exits with 0 when both images were written, 2 when the address is missing and 1 for any other
// outcome, including a device that could not be created.
int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::printf("usage: %s ADDRESS [FOLDER]\n", argv[0]);
        return 2;
    }
    const std::string folder = argc > 2 ? std::string(argv[2]) + "/" : std::string();

    SKtNLTavixDeviceInfoEx info; // described by hand: see read_and_change_parameters
    std::memset(&info, 0, sizeof(info));
    info.size = sizeof(info);
    info.deviceType = 1;
    info.protocolVersion = 3;
    info.hardwareFlags = 0x11;
    // Derived from the flags, so the size later passed to Open agrees with the description given
    // to KtCreateTavixDevice.
    info.resolution = KtResolutionFromHardwareFlags(info.hardwareFlags);
    _ktstrcpy(info.ip, sizeof(info.ip), argv[1]);

    IKtRandomMemBlockPool* memPool = nullptr;
    IKtSurfacePool* surfacePool = nullptr; // the decoded images come from here
    KtCreateMemBlockPool(&memPool);
    KtCreateSurfacePool(&surfacePool);
    IKtTavixDevice* device = nullptr;
    bool saved = false;
    if (KtCreateTavixDevice(info, surfacePool, memPool, &device))
    {
        SKtTavixOpenParam open = {info.resolution.width, info.resolution.height, 0, 0};
        IKtSurface* left = nullptr;
        IKtSurface* right = nullptr;
        // GetImage runs only after a successful Open; otherwise its result is kept for the message
        // and both surfaces stay null.
        int result = device->Open(&open);
        if (result == KT_OK)
            result = device->GetImage(&left, &right, 3000); // one reference each, ours to release
        if (result != KT_OK)
            std::printf("capture failed: %s (%s)\n", KtResultCodeText(result), KtResultCodeName(result));
        else
        {
            const struct
            {
                IKtSurface* surface;
                std::string path;
            } images[] = {{left, folder + "left.png"}, {right, folder + "right.png"}};
            saved = true;
            for (const auto& image : images)
            {
                // Saving comes before the result is combined, so right.png is still tried when
                // left.png fails; saved then stays false and the exit code is 1.
                const bool written = KtImageUtils::SaveImage(image.path.c_str(), image.surface, nullptr);
                std::printf("%s: %u x %u%s\n", image.path.c_str(), image.surface->GetWidth(),
                            image.surface->GetHeight(), written ? "" : " (not written)");
                saved = saved && written;
            }
        }
        // Released in reverse order of dependence: the surfaces first, then the closed device, and
        // last the pools it was created with.
        KtSafeRelease(&left);
        KtSafeRelease(&right);
        device->Close();
        KtSafeRelease(&device);
    }
    KtSafeRelease(&surfacePool);
    KtSafeRelease(&memPool);
    return saved ? 0 : 1;
}
