#include "device/KtModelSettings.h"

#include <cstring>

#include "KtResultCodes.h"
#include "framework/KtByteWriter.h"
#include "net/KtFrameCutter.h"
#include "protocol/KtPackageParser.h"

namespace
{
// The first word of a detect-parameter payload: which model parameter follows.
constexpr uint32_t kModelDistance = 0;
constexpr uint32_t kModelObjects = 1;
constexpr uint32_t kModelThresholds = 2;
constexpr uint32_t kModelMinSide = 3;

static_assert(sizeof(SKtNL3DPoint) == 24 && sizeof(SKtNL3DObjectLine) == 8,
              "model points and lines go on the wire as they lie in memory");

// A count of a description: not negative, and with an array when not zero.
template <typename T>
bool IsModelArray(const T* items, int count)
{
    return count >= 0 && (count == 0 || items != nullptr);
}

// The size word of a description: the bytes of its type, its points, auxiliary points and
// lines with their counts (its panels are not counted).
uint64_t ModelBlockBytes(const SKtNL3DObjectDesc& desc)
{
    return 16 + sizeof(SKtNL3DPoint) * static_cast<uint64_t>(desc.pointCount) +
           sizeof(SKtNL3DPoint) * static_cast<uint64_t>(desc.auxPointCount) +
           sizeof(SKtNL3DObjectLine) * static_cast<uint64_t>(desc.lineCount);
}
}

CKtModelSettings::CKtModelSettings(IKtCommandPort& commands)
    : m_commands(commands), m_nearDistance(0), m_farDistance(0), m_thresholds{0, 0, 0}, m_minSide(0)
{
}

int CKtModelSettings::Set3DModelDetectDistance(int nearDistance, int farDistance)
{
    if (nearDistance >= farDistance)
        return KT_E_DATA_MISSING;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (nearDistance == m_nearDistance && farDistance == m_farDistance)
            return 0;
    }
    int result = m_commands.Execute(eCmdStopStream, nullptr, 0, g_nTavixWaitForever);
    if (result != 0)
        return result;
    std::vector<unsigned char> payload;
    CKtByteWriter(payload).Write<uint32_t>(kModelDistance).Write<int32_t>(nearDistance).Write<int32_t>(farDistance);
    result = _Send(eCmdSet3DModelDetectDistance, payload);
    if (result == 0)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_nearDistance = nearDistance;
        m_farDistance = farDistance;
    }
    return result;
}

int CKtModelSettings::Set3DModelThres(double first, double second, double third)
{
    std::vector<unsigned char> payload;
    CKtByteWriter(payload).Write<uint32_t>(kModelThresholds).Write(first).Write(second).Write(third);
    const int result = _Send(eCmdSet3DModelThres, payload);
    if (result == 0)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_thresholds[0] = first;
        m_thresholds[1] = second;
        m_thresholds[2] = third;
    }
    return result;
}

int CKtModelSettings::Set3DModelMinSide(int side)
{
    std::vector<unsigned char> payload;
    CKtByteWriter(payload).Write<uint32_t>(kModelMinSide).Write<int32_t>(side);
    const int result = _Send(eCmdSet3DModelMinSide, payload);
    if (result == 0)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_minSide = side;
    }
    return result;
}

int CKtModelSettings::Set3DModelData(SKtNL3DObjectDesc* descs, int count)
{
    if (!descs || count <= 0)
        return KT_E_DATA_MISSING;
    // Sizes from the host's counts, in 64 bits, checked against one frame before anything
    // is built; a negative count or a missing array refuses the model.
    uint64_t total = 2 * sizeof(uint32_t);
    for (int i = 0; i < count; ++i)
    {
        const SKtNL3DObjectDesc& desc = descs[i];
        if (!IsModelArray(desc.points, desc.pointCount) || !IsModelArray(desc.auxPoints, desc.auxPointCount) ||
            !IsModelArray(desc.lines, desc.lineCount) || !IsModelArray(desc.panels, desc.panelCount))
            return KT_E_DATA_MISSING;
        total += sizeof(uint32_t) + ModelBlockBytes(desc) + sizeof(int32_t);
        for (int p = 0; p < desc.panelCount; ++p)
        {
            const SKtNL3DObjectPanel& panel = desc.panels[p];
            if (!IsModelArray(panel.indices, panel.indexCount))
                return KT_E_DATA_MISSING;
            total += sizeof(int32_t) + static_cast<uint64_t>(panel.indexCount) * sizeof(uint32_t);
        }
        if (total + g_nKtFrameOverhead > g_nKtMaxPacketBytes)
            return KT_E_DATA_MISSING;
    }

    std::vector<unsigned char> payload;
    CKtByteWriter writer(payload);
    writer.Reserve(static_cast<size_t>(total));
    writer.Write<uint32_t>(kModelObjects).Write<int32_t>(count);
    for (int i = 0; i < count; ++i)
    {
        const SKtNL3DObjectDesc& desc = descs[i];
        writer.Write(static_cast<uint32_t>(ModelBlockBytes(desc))).Write<int32_t>(desc.objectType);
        writer.Write<int32_t>(desc.pointCount).WriteBytes(desc.points, sizeof(SKtNL3DPoint) * desc.pointCount);
        writer.Write<int32_t>(desc.auxPointCount)
            .WriteBytes(desc.auxPoints, sizeof(SKtNL3DPoint) * desc.auxPointCount);
        writer.Write<int32_t>(desc.lineCount).WriteBytes(desc.lines, sizeof(SKtNL3DObjectLine) * desc.lineCount);
        writer.Write<int32_t>(desc.panelCount);
        for (int p = 0; p < desc.panelCount; ++p)
        {
            const SKtNL3DObjectPanel& panel = desc.panels[p];
            writer.Write<int32_t>(panel.indexCount).WriteBytes(panel.indices, sizeof(uint32_t) * panel.indexCount);
        }
    }
    return _Send(eCmdSet3DModelData, payload);
}

int CKtModelSettings::_Send(EKtTavixDeviceCmd cmd, std::vector<unsigned char>& payload)
{
    return m_commands.Execute(cmd, payload.data(), static_cast<unsigned int>(payload.size()), g_nTavixWaitForever);
}
