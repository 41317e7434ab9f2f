// The detect factory: one pool per result kind, and the table that maps detect type ids
// to the pool and the maker of a result of that type.
#ifndef KT_DETECT_FACTORY_H
#define KT_DETECT_FACTORY_H

#include "KtDetectResult.h"
#include "KtLaserResult.h"
#include "KtShapeResult.h"
#include "results/KtLaserBlockPool.h"
#include "results/KtPool.h"

// Thread safety: every operation may run on several threads at once; each pool
// serialises its own queues and a call's element and data belong to that call alone.
class CKtDetectFactory : public IKtDetectFactory
{
public:
    // Creates a factory with its pools; false for a null out.
    static bool CreateInstance(IKtDetectFactory** out);

    bool CreateDetectObj(unsigned int type, IKtDevice* device, IKtDetect** out) override;
    bool CreateDetectResult(unsigned int type, IKtTavixResultDataMemBlock* data, IKtSurfacePool* surfacePool,
                            const SKtCreateDetectResultParam& param, IKtDetectResult** out) override;
    bool CreateDetectLaserBlock(IKtTavixResultDataMemBlock* data, IKtRandomMemBlockPool* memPool,
                                IKtSurfacePool* surfacePool, const SKtCreateDetectResultParam& param,
                                IKtLaserEyeResultBlock** out) override;
    // Takes an empty laser object result from its pool; true with *out holding one
    // reference owned by the caller.
    virtual bool CreateLaserObjectResult(IKtDetectLaserObjectResult** out);

    // Decodes data as a result of any type whose class exists, taken from its pool: the
    // types CreateDetectResult serves, with the same result, and the kinds it leaves out
    // (peak/valley, line to asparagus), which fail when their decoder refuses the payload.
    // True with *out holding one reference owned by the caller; false with *out null.
    bool DecodeDetectResult(unsigned int type, IKtTavixResultDataMemBlock* data, IKtSurfacePool* surfacePool,
                            const SKtCreateDetectResultParam& param, IKtDetectResult** out);

    // Takes an element of one pool and fills it from data; the decoder's result code.
    typedef int (CKtDetectFactory::*ResultMaker)(IKtTavixResultDataMemBlock* data, IKtSurfacePool* surfacePool,
                                                 const SKtCreateDetectResultParam& param, IKtDetectResult** out);

private:
    template <typename TClass, typename TInterface, IKtPool<TInterface>* CKtDetectFactory::*Pool>
    int _Make(IKtTavixResultDataMemBlock* data, IKtSurfacePool* surfacePool, const SKtCreateDetectResultParam& param,
              IKtDetectResult** out);
    struct SKtResultRow;
    // The type table; count = its rows.
    static const SKtResultRow* _Rows(size_t& count);

    CKtDetectFactory();
    ~CKtDetectFactory() override;
    bool _Init();
    bool _Create(unsigned int type, bool allKinds, IKtTavixResultDataMemBlock* data, IKtSurfacePool* surfacePool,
                 const SKtCreateDetectResultParam& param, IKtDetectResult** out);

    IKtPool<IKtDetectLaserResult>* m_laserResultPool;                  // one reference held, or null
    IKtPool<IKtDetectLaserPeakValleyResult>* m_peakValleyResultPool;   // one reference held, or null
    IKtPool<IKtDetectLineResult>* m_lineResultPool;                    // one reference held, or null
    IKtPool<IKtDetectRectResult>* m_rectResultPool;                    // one reference held, or null
    IKtPool<IKtDetectTriangleResult>* m_triangleResultPool;            // one reference held, or null
    IKtPool<IKtDetectWorkPieceSlotResult>* m_wpSlotResultPool;         // one reference held, or null
    IKtPool<IKtDetectCowNippleResult>* m_cowNippleResultPool;          // one reference held, or null
    IKtPool<IKtDetectRedResult>* m_redDatesResultPool;                 // one reference held, or null
    IKtPool<IKtDetectAsparagusResult>* m_asparagusResultPool;          // one reference held, or null
    IKtPool<IKtDetect3DObjectResult>* m_3DObjectResultPool;            // one reference held, or null
    IKtPool<IKtDetectLaserObjectResult>* m_laserObjectResultPool;      // one reference held, or null
    IKtPool<IKtDetectCircleResult>* m_circleResultPool;                // one reference held, or null
    IKtPool<IKtDetectInfraredMarkResult>* m_infraredMarkResultPool;    // one reference held, or null
    CKtLaserBlockPool* m_laserBlockPool;                               // one reference held, or null
};

#endif
