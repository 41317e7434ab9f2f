// The detect factory: one pool per result kind, and the table that maps detect type ids
// to the way a result of that type is made.
#ifndef KT_DETECT_FACTORY_H
#define KT_DETECT_FACTORY_H

#include "KtDetectResult.h"
#include "KtLaserResult.h"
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

    // How a result of one detect type is made from its data.
    typedef bool (CKtDetectFactory::*ResultMaker)(IKtTavixResultDataMemBlock* data, IKtSurfacePool* surfacePool,
                                                  const SKtCreateDetectResultParam& param, IKtDetectResult** out);

private:
    CKtDetectFactory();
    ~CKtDetectFactory() override;
    bool _Init();
    bool _CreateLaserResult(IKtTavixResultDataMemBlock* data, IKtSurfacePool* surfacePool,
                            const SKtCreateDetectResultParam& param, IKtDetectResult** out);

    IKtPool<IKtDetectLaserResult>* m_laserResultPool;                  // one reference held, or null
    IKtPool<IKtDetectLaserPeakValleyResult>* m_peakValleyResultPool;   // one reference held, or null
    IKtPool<IKtDetectLaserObjectResult>* m_laserObjectResultPool;      // one reference held, or null
};

#endif
