// The plain reader of a peak/valley payload: two counted lists of 104-byte point records,
// copied into heap arrays of chained records.
#ifndef KT_OBJ_PEAK_AND_VALLEY_H
#define KT_OBJ_PEAK_AND_VALLEY_H

// Bytes of one point record in the payload.
const unsigned int kPeakValleyRecordBytes = 104;

// One point: the payload's record, then the next point of the same array (null for the last).
struct KtPeakValleyPointRecord
{
    unsigned char record[kPeakValleyRecordBytes];
    KtPeakValleyPointRecord* next;
};

// The list head.
struct KtPeakValleyPoint
{
    int peakCount;
    KtPeakValleyPointRecord* peaks;   // peakCount records, or null
    int valleyCount;
    KtPeakValleyPointRecord* valleys; // valleyCount records, or null
};

// Reads length bytes at data: count NP, NP records, count NV, NV records. On 0 *out holds a
// new list to free with the release function. -1 for null data, a negative count, a count
// whose records or the valley count are not within length, or a failed array allocation;
// -2 when the head cannot be allocated.
int ObjDetectPeakAndValley_MemBlockToObjInfoList(int length, char* data, KtPeakValleyPoint** out);

// Frees both arrays and the head of *list (null allowed) and sets *list to null. Returns 0.
int ObjDetectPeakAndValley_DetectedObjInfoList_Release(KtPeakValleyPoint** list);

#endif
