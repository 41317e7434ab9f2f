// The pooled 3D model object result: the objects matched against the configured 3D model,
// the lines found and an image.
#ifndef KT_DETECT_3D_MODEL_OBJECT_RESULT_H
#define KT_DETECT_3D_MODEL_OBJECT_RESULT_H

#include <vector>

#include "KtShapeResult.h"
#include "results/KtAlgoShapeRecords.h"
#include "results/KtPool.h"
#include "results/KtSingleImageResult.h"

class CKtByteReader;

// Decodes eagerly in SetResultData. Object records are reused across fills (their vectors
// keep their capacity), so a recycled result fills without allocating.
// Thread safety: as every result.
class CKtDetect3DModelObjectResult : public CKtSingleImageResult<IKtDetect3DObjectResult>
{
public:
    CKtDetect3DModelObjectResult();

    // Decodes length bytes at data: the 20-byte header, the objects' 3D records, their 2D
    // records, the line list and an image of every byte left (needs pool). Returns 0, or
    // -59998 for null data, fewer than 20 bytes, a count announcing more bytes than remain,
    // or more 2D records than objects; the objects completed before such a failure stay.
    int SetResultData(unsigned char* data, unsigned int length, IKtSurfacePool* pool);

    // Releases the image and empties the objects and lines; the time stamp and validity stay.
    void ClearResource() override;
    int Get3DObjectResultCnt() override;
    unsigned int Get3DObjectType(int index) override;
    SKt3DObject3DInfo* Get3DObjectResult(int index) override;
    SKt3DObject2DInfo* Get2DObjectResult(int index) override;
    SKtNL3DPoint* Get3DObjectGrabPoint(int index) override;
    SKtNL3DLineResult* Get3DLineResult(int& count) override;
    SKtNL2DLineResult* Get2DLineResult(int& count) override;

protected:
    // Protected: only the pool (through Release) destroys an element; its allocator derives from it.
    ~CKtDetect3DModelObjectResult() override;

private:
    void _Empty();
    SKt3DObjectInfo* _At(int index);
    bool _Read3D(CKtByteReader& reader, SKt3DObject3DInfo& info);
    bool _Read2D(CKtByteReader& reader, SKt3DObjectInfo& object);
    void _ReadLines(CKtByteReader& reader, unsigned int length, unsigned int lineOffset);

    std::vector<SKt3DObjectInfo> m_objects; // the first m_objectCount are the result's
    size_t m_objectCount;
    std::vector<SKtNL3DLineResult> m_lines3D;
    std::vector<SKtNL2DLineResult> m_lines2D;
    std::vector<SKtAlgoLineResult> m_wireLines; // the line records as sent, kept for its capacity
};

typedef CKtElementAlloc<CKtDetect3DModelObjectResult> CKt3DModelObjectResultAlloc;

#endif
