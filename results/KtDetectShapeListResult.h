// The line, rectangle and triangle results: one pattern over the shape's wire record.
#ifndef KT_DETECT_SHAPE_LIST_RESULT_H
#define KT_DETECT_SHAPE_LIST_RESULT_H

#include <vector>

#include "KtResultCodes.h"
#include "KtShapeResult.h"
#include "results/KtAlgoShapeRecords.h"
#include "results/KtDataParseUtils.h"
#include "results/KtResultImages.h"
#include "results/KtResultVectors.h"
#include "results/KtSingleImageResult.h"

// Decodes a shape list (count, records, then one image of every byte left) eagerly into a
// 2D and a 3D record per shape. TWire is the shape's SKtAlgoShapeResult.
template <typename TInterface, typename TWire, typename T2D, typename T3D>
class CKtDetectShapeListResult : public CKtSingleImageResult<TInterface>
{
public:
    // Clears the result, then decodes length bytes at data; the image needs pool. Returns 0;
    // -59998 for null data or a length of 0 (nothing changed); -59997 for a count below 1
    // (the result stays empty). Only the records the data holds whole are kept and counted;
    // after a cut record there is no image.
    int SetResultData(unsigned char* data, unsigned int length, IKtSurfacePool* pool)
    {
        if (!data || length == 0)
            return KT_E_RESULT_DATA_UNREADABLE;
        this->ClearResource();
        const int consumed = KtDataParseUtils::ParseVectorData(data, length, m_wire);
        if (consumed < 1)
            return KT_E_RESULT_DATA_SHORT;
        m_results2D.resize(m_wire.size());
        m_results3D.resize(m_wire.size());
        for (size_t i = 0; i < m_wire.size(); ++i)
            KtAlgoShapeRecords::Convert(m_wire[i], m_results2D[i], m_results3D[i]);
        CKtByteReader reader(data, length);
        reader.Skip(static_cast<unsigned int>(consumed));
        KtResultImages::DecodeRest(reader, pool, &this->m_surface);
        return KT_OK;
    }

    // Releases the image and empties both views; the time stamp and validity stay.
    void ClearResource() override
    {
        KtSafeRelease(&this->m_surface);
        m_results2D.clear();
        m_results3D.clear();
    }

    T3D* Get3DResult(int& count) override { return KtFirstRecord(m_results3D, count); }
    T2D* Get2DResult(int& count) override { return KtFirstRecord(m_results2D, count); }

protected:
    explicit CKtDetectShapeListResult(const char* desc) : CKtSingleImageResult<TInterface>(desc) {}
    ~CKtDetectShapeListResult() override { ClearResource(); }

private:
    std::vector<T2D> m_results2D;
    std::vector<T3D> m_results3D;
    std::vector<TWire> m_wire; // the records as sent, kept for its capacity
};

#endif
