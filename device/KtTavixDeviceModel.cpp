// 3D model configuration (not available on this build of the device yet) and the replay of
// offline laser data through the time stamp checks.
#include <cstdio>
#include <cstring>

#include "KtResultCodes.h"
#include "device/KtTavixDevice.h"

namespace
{
// Lines are read in pieces of at most this many characters; a longer line ends the file.
constexpr int kLaserTextLineBytes = 512;
}

int CKtTavixDevice::Set3DModelDetectDistance(int nearDistance, int farDistance)
{
    (void)nearDistance;
    (void)farDistance;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::Set3DModelThres(double first, double second, double third)
{
    (void)first;
    (void)second;
    (void)third;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::Set3DModelMinSide(int side)
{
    (void)side;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::Set3DModelData(SKtNL3DObjectDesc* descs, int count)
{
    (void)descs;
    (void)count;
    return KT_E_NOT_SUPPORTED;
}

int CKtTavixDevice::TestLaserData(const char* path)
{
    CKtTavixDevice* device = new CKtTavixDevice();
    device->_Read3DDataFromTxtFile(path);
    KtSafeRelease(&device);
    return 0;
}

int CKtTavixDevice::_Read3DDataFromTxtFile(const char* path)
{
    FILE* file = path ? fopen(path, "r") : nullptr;
    if (!file)
        return 1;
    char line[kLaserTextLineBytes];
    while (fgets(line, sizeof(line), file))
    {
        const size_t length = strlen(line);
        if (length == sizeof(line) - 1 && line[length - 1] != '\n' && !feof(file))
            break;
        if (line[0] == '{' || !strstr(line, "Line_"))
            continue;
        unsigned int rawTimeStamp = 0;
        int unused = 0;
        int lineNumber = 0;
        if (sscanf(line, "Line_%u_%d__LineNO:%d", &rawTimeStamp, &unused, &lineNumber) != 3)
            continue;
        unsigned long long timeStamp = 0;
        unsigned long long frameIndex = 0;
        _ProcessTimeStamp(rawTimeStamp, 0, timeStamp, frameIndex);
    }
    fclose(file);
    return 1;
}

int KtTestLaserData(const char* path)
{
    return CKtTavixDevice::TestLaserData(path);
}
