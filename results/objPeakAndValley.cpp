/*
 * Decodes a payload of two counted record lists into heap memory and frees it again. One reader
 * serves both lists, so the valleys start where the peaks ended, and a failure in either list
 * hands the half-built head to the release function.
 */
#include "results/objPeakAndValley.h"

#include <cstdint>
#include <new>

#include "framework/KtByteReader.h"

namespace
{
// Reads a count and its records into a new chained array; false when they are not there.
bool ReadPoints(CKtByteReader& reader, int& count, KtPeakValleyPointRecord*& points)
{
    count = 0;
    points = nullptr;
    int announced = 0;
    // The sign is tested before the cast, which would turn -1 into a huge unsigned count.
    if (!reader.Read(announced) || announced < 0 ||
        !reader.HasRecords(static_cast<uint64_t>(announced), kPeakValleyRecordBytes))
        return false;
    if (announced == 0)
        return true;
    points = new (std::nothrow) KtPeakValleyPointRecord[announced];
    if (!points)
        return false;
    for (int i = 0; i < announced; ++i)
    {
        reader.ReadBytes(points[i].record, kPeakValleyRecordBytes);
        points[i].next = (i + 1 < announced) ? &points[i + 1] : nullptr;
    }
    count = announced;
    return true;
}
}

int ObjDetectPeakAndValley_MemBlockToObjInfoList(int length, char* data, KtPeakValleyPoint** out)
{
    if (!data || !out || length < 0)
        return -1;
    // The parentheses zero the head: if the peaks fail, valleys is still null and can be passed to
    // delete[].
    KtPeakValleyPoint* list = new (std::nothrow) KtPeakValleyPoint();
    if (!list)
        return -2;
    CKtByteReader reader(data, static_cast<size_t>(length));
    if (!ReadPoints(reader, list->peakCount, list->peaks) || !ReadPoints(reader, list->valleyCount, list->valleys))
    {
        ObjDetectPeakAndValley_DetectedObjInfoList_Release(&list);
        return -1;
    }
    *out = list;
    return 0;
}

int ObjDetectPeakAndValley_DetectedObjInfoList_Release(KtPeakValleyPoint** list)
{
    if (list && *list)
    {
        delete[] (*list)->peaks;
        delete[] (*list)->valleys;
        delete *list;
        *list = nullptr;
    }
    return 0;
}
