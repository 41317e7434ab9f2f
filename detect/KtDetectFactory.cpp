/*
 * Turns a numeric detect type into objects: new detect objects from one table, and pooled result
 * objects, filled from a received data block, from another. For a result, _Create finds the row of
 * the type, the row's maker takes an element from its pool, and an overload of Fill hands the data
 * to the concrete class. The pools are made once, by _Init, and serve all later calls, so a usable
 * factory comes from CreateInstance and not from the constructor alone. Laser blocks and laser
 * object results bypass the table and have their own methods.
 */
#include "detect/KtDetectFactory.h"

#include <new>

#include "KtResultCodes.h"
#include "detect/KtDetectCowNipple.h"
#include "detect/KtDetectLine.h"
#include "detect/KtDetectProduce.h"
#include "detect/KtDetectRect.h"
#include "detect/KtDetectTriangle.h"
#include "detect/KtDetectWorkpieceSlot.h"
#include "results/KtDetect3DModelObjectResult.h"
#include "results/KtDetectAsparagusResult.h"
#include "results/KtDetectCircleResult.h"
#include "results/KtDetectCowNippleResult.h"
#include "results/KtDetectInfraredMarkResult.h"
#include "results/KtDetectLaserObjectResult.h"
#include "results/KtDetectLaserPeakValleyResult.h"
#include "results/KtDetectLaserResult.h"
#include "results/KtDetectLineResult.h"
#include "results/KtDetectRectResult.h"
#include "results/KtDetectRedDatesResult.h"
#include "results/KtDetectTriangleResult.h"
#include "results/KtDetectWorkPieceSlotResult.h"
#include "results/KtScopedMemoryLock.h"
#include "results/KtTavixDetectLaserBlock.h"

namespace
{
// The factory's pools never limit the number of elements.
const unsigned int kUnlimitedElements = 0xFFFFFFFF;

typedef IKtDetectFactory::SKtCreateDetectResultParam SKtParam;

// Creates pool with a new allocator of class TAlloc; the pool stays null when either fails.
template <typename T, typename TAlloc>
void CreatePool(IKtPool<T>*& pool)
{
    TAlloc* alloc = new (std::nothrow) TAlloc();
    if (!alloc)
        return;
    CKtPool<T>::CreateInstance(alloc, kUnlimitedElements, &pool);
    // Gives up this function's own reference whether or not the pool was made, so alloc must not
    // be used after this.
    alloc->Release();
}

// Makes a new, unattached detect object of class T; null when memory runs out.
template <typename T>
IKtDetect* MakeDetect()
{
    // Each instance has the same signature whatever T is, which lets the table below hold them as
    // plain function pointers.
    return new (std::nothrow) T();
}

// One row per detect type id that CreateDetectObj serves.
struct SKtDetectRow
{
    unsigned int type;
    IKtDetect* (*make)();
};

// A type without a row gets no detect object. eDetectLaser, for example, has a result row further
// down but none here.
const SKtDetectRow kDetectRows[] = {
    {eDetectLine, &MakeDetect<CKtDetectLine>},
    {eDetectRect, &MakeDetect<CKtDetectRect>},
    {eDetectTriangle, &MakeDetect<CKtDetectTriangle>},
    {eDetectWorkPieceSlot, &MakeDetect<CKtDetectWorkpieceSlot>},
    {eDetectCowNipple, &MakeDetect<CKtDetectCowNipple>},
    {eDetectRedDates, &MakeDetect<CKtDetectRedDates>},
    {eDetectAsparagus, &MakeDetect<CKtDetectAsparagus>},
};

template <typename T>
bool TakeElement(IKtPool<T>* pool, T** out)
{
    *out = nullptr;
    // A pool that _Init could not make is null and ends here as a plain failure. The last test
    // also turns a query that succeeds without an element into a failure. The element comes with a
    // reference that the caller has to release.
    return pool && pool->QueryPoolElement(0, nullptr, out) && *out;
}

// How each class takes its data: the laser result keeps the data block and decodes lazily;
// the others decode the locked payload at once.
int Fill(CKtDetectLaserResult* result, IKtTavixResultDataMemBlock* data, IKtSurfacePool* pool, const SKtParam& param)
{
    // For this class the overload is preferred over the locking template below, because a
    // non-template function wins when both match equally well. No lock is taken here.
    return result->SetResultData(data, pool, param);
}

int Fill(CKtDetectLaserPeakValleyResult* result, unsigned char* bytes, unsigned int length, IKtSurfacePool*,
         const SKtParam&)
{
    // The surface pool and the parameters, time stamp and frame index included, are not passed on
    // for this class.
    return result->SetResultData(bytes, length);
}

int Fill(CKtDetectCircleResult* result, unsigned char* bytes, unsigned int length, IKtSurfacePool* pool,
         const SKtParam& param)
{
    // Besides the payload this class gets both regions, the time stamp, the frame index and the
    // matrix; the infrared mark overload below passes the same without the matrix.
    return result->SetResultData(bytes, length, pool, param.leftROI, param.rightROI, param.timeStamp,
                                 param.frameIndex, param.qMatrix);
}

int Fill(CKtDetectInfraredMarkResult* result, unsigned char* bytes, unsigned int length, IKtSurfacePool* pool,
         const SKtParam& param)
{
    return result->SetResultData(bytes, length, pool, param.leftROI, param.rightROI, param.timeStamp,
                                 param.frameIndex);
}

// Every other class: SetResultData(bytes, length, pool).
template <typename TClass>
int Fill(TClass* result, unsigned char* bytes, unsigned int length, IKtSurfacePool* pool, const SKtParam&)
{
    return result->SetResultData(bytes, length, pool);
}

// Bridges from the data block to the byte overloads. Those have to stand above this template: they
// live in an unnamed namespace, so argument-dependent lookup would not find one declared later,
// and its class would fall to the generic version.
template <typename TClass>
int Fill(TClass* result, IKtTavixResultDataMemBlock* data, IKtSurfacePool* pool, const SKtParam& param)
{
    // The lock lasts until the inner Fill has returned. The byte pointer belongs to that span, so
    // a decoder must not keep it.
    CKtScopedMemoryLock<IKtTavixResultDataMemBlock> lock(data);
    return Fill(result, lock.Data(), lock.Size(), pool, param);
}

}

// One row per result type id: whether CreateDetectResult serves it (the others only
// KtDecodeDetectResult), whether its result is handed out even when its decoder refused the
// payload (then empty), and the maker, which names the class and its pool.
struct CKtDetectFactory::SKtResultRow
{
    unsigned int type;
    bool factoryBranch;
    bool keepRefused;
    // All makers share this one signature, so classes with different interfaces and pools fit in
    // the same table.
    CKtDetectFactory::ResultMaker make;
};

#define KT_MAKER(TClass, TInterface, pool) &CKtDetectFactory::_Make<TClass, TInterface, &CKtDetectFactory::pool>

// The table sits inside a member function so that it can name the factory's own members whatever
// their access.
const CKtDetectFactory::SKtResultRow* CKtDetectFactory::_Rows(size_t& count)
{
    // Five laser ids share one class and one pool, and two infrared mark ids do likewise. The rows
    // that keep a refused result are all ones that CreateDetectResult serves. The first matching
    // row decides, so a second row for an id would have no effect.
    static const SKtResultRow kResultRows[] = {
    {eDetectLaser, true, false, KT_MAKER(CKtDetectLaserResult, IKtDetectLaserResult, m_laserResultPool)},
    {eDetectLaser1, true, false, KT_MAKER(CKtDetectLaserResult, IKtDetectLaserResult, m_laserResultPool)},
    {eDetectLaser17, true, false, KT_MAKER(CKtDetectLaserResult, IKtDetectLaserResult, m_laserResultPool)},
    {eDetectLaser20, true, false, KT_MAKER(CKtDetectLaserResult, IKtDetectLaserResult, m_laserResultPool)},
    {eDetectLaser21, true, false, KT_MAKER(CKtDetectLaserResult, IKtDetectLaserResult, m_laserResultPool)},
    {eDetect3DObject, true, true,
     KT_MAKER(CKtDetect3DModelObjectResult, IKtDetect3DObjectResult, m_3DObjectResultPool)},
    {eDetectCircle, true, true, KT_MAKER(CKtDetectCircleResult, IKtDetectCircleResult, m_circleResultPool)},
    {eDetectInfraredMark, true, true,
     KT_MAKER(CKtDetectInfraredMarkResult, IKtDetectInfraredMarkResult, m_infraredMarkResultPool)},
    {eDetectInfraredMark19, true, true,
     KT_MAKER(CKtDetectInfraredMarkResult, IKtDetectInfraredMarkResult, m_infraredMarkResultPool)},
    {eDetectLaserPeakValley, false, false,
     KT_MAKER(CKtDetectLaserPeakValleyResult, IKtDetectLaserPeakValleyResult, m_peakValleyResultPool)},
    {eDetectLine, false, false, KT_MAKER(CKtDetectLineResult, IKtDetectLineResult, m_lineResultPool)},
    {eDetectRect, false, false, KT_MAKER(CKtDetectRectResult, IKtDetectRectResult, m_rectResultPool)},
    {eDetectTriangle, false, false, KT_MAKER(CKtDetectTriangleResult, IKtDetectTriangleResult, m_triangleResultPool)},
    {eDetectWorkPieceSlot, false, false,
     KT_MAKER(CKtDetectWorkPieceSlotResult, IKtDetectWorkPieceSlotResult, m_wpSlotResultPool)},
    {eDetectCowNipple, false, false,
     KT_MAKER(CKtDetectCowNippleResult, IKtDetectCowNippleResult, m_cowNippleResultPool)},
    {eDetectRedDates, false, false, KT_MAKER(CKtDetectRedDatesResult, IKtDetectRedResult, m_redDatesResultPool)},
    {eDetectAsparagus, false, false,
     KT_MAKER(CKtDetectAsparagusResult, IKtDetectAsparagusResult, m_asparagusResultPool)},
    };
    count = sizeof(kResultRows) / sizeof(kResultRows[0]);
    return kResultRows;
}

#undef KT_MAKER

// Everything starts null because _Init may leave any of the pools unmade, and later calls test for
// null to find that out.
CKtDetectFactory::CKtDetectFactory()
    : m_laserResultPool(nullptr), m_peakValleyResultPool(nullptr), m_lineResultPool(nullptr),
      m_rectResultPool(nullptr), m_triangleResultPool(nullptr), m_wpSlotResultPool(nullptr),
      m_cowNippleResultPool(nullptr), m_redDatesResultPool(nullptr), m_asparagusResultPool(nullptr),
      m_3DObjectResultPool(nullptr), m_laserObjectResultPool(nullptr), m_circleResultPool(nullptr),
      m_infraredMarkResultPool(nullptr), m_laserBlockPool(nullptr)
{
}

CKtDetectFactory::~CKtDetectFactory()
{
    // Nothing ties the pool lists together: a new pool needs its null in the constructor, its
    // creation in _Init and its release here.
    KtSafeRelease(&m_laserResultPool);
    KtSafeRelease(&m_peakValleyResultPool);
    KtSafeRelease(&m_lineResultPool);
    KtSafeRelease(&m_rectResultPool);
    KtSafeRelease(&m_triangleResultPool);
    KtSafeRelease(&m_wpSlotResultPool);
    KtSafeRelease(&m_cowNippleResultPool);
    KtSafeRelease(&m_redDatesResultPool);
    KtSafeRelease(&m_asparagusResultPool);
    KtSafeRelease(&m_3DObjectResultPool);
    KtSafeRelease(&m_laserObjectResultPool);
    KtSafeRelease(&m_circleResultPool);
    KtSafeRelease(&m_infraredMarkResultPool);
    KtSafeRelease(&m_laserBlockPool);
}

bool CKtDetectFactory::CreateInstance(IKtDetectFactory** out)
{
    if (!out)
        return false;
    CKtDetectFactory* factory = new (std::nothrow) CKtDetectFactory();
    // On failure the release also nulls factory, so the next line hands out null and the caller
    // never sees a half-made object.
    if (factory && !factory->_Init())
        KtSafeRelease(&factory);
    *out = factory;
    return *out != nullptr;
}

// Returns true even when a pool could not be made. That pool stays null and only requests that
// need it fail later, while the other types go on working.
bool CKtDetectFactory::_Init()
{
    // The allocator cannot be deduced from the argument, so both types are spelled out. It must
    // make the very class that the result rows name for this pool, since _Make casts to that class
    // without a check.
    CreatePool<IKtDetectLaserResult, CKtLaserResultAlloc>(m_laserResultPool);
    CreatePool<IKtDetectLaserPeakValleyResult, CKtLaserPeakValleyResultAlloc>(m_peakValleyResultPool);
    CreatePool<IKtDetectLineResult, CKtLineResultAlloc>(m_lineResultPool);
    CreatePool<IKtDetectRectResult, CKtRectResultAlloc>(m_rectResultPool);
    CreatePool<IKtDetectTriangleResult, CKtTriangleAlloc>(m_triangleResultPool);
    CreatePool<IKtDetectWorkPieceSlotResult, CKtWpSlotResultAlloc>(m_wpSlotResultPool);
    CreatePool<IKtDetectCowNippleResult, CKtCowNippleResultAlloc>(m_cowNippleResultPool);
    CreatePool<IKtDetectRedResult, CKtRedDatesResultAlloc>(m_redDatesResultPool);
    CreatePool<IKtDetectAsparagusResult, CKtAspargusResultAlloc>(m_asparagusResultPool);
    CreatePool<IKtDetectLaserObjectResult, CKtLaserObjectResultAlloc>(m_laserObjectResultPool);
    CreatePool<IKtDetectCircleResult, CKtCircleResultAlloc>(m_circleResultPool);
    CreatePool<IKtDetectInfraredMarkResult, CKtInfraredMarkResultAlloc>(m_infraredMarkResultPool);
    CreatePool<IKtDetect3DObjectResult, CKt3DModelObjectResultAlloc>(m_3DObjectResultPool);
    // When this fails, CreateDetectLaserBlock falls back to allocating each block by itself.
    m_laserBlockPool = new (std::nothrow) CKtLaserBlockPool();
    return true;
}

bool CKtDetectFactory::CreateDetectObj(unsigned int type, IKtDevice*, IKtDetect** out)
{
    // The device argument is not used: the caller attaches the object itself.
    if (!out)
        return false;
    *out = nullptr;
    // The loop runs on after a match, so a type may have only one row: a second would overwrite
    // *out and lose the first object.
    for (const SKtDetectRow& row : kDetectRows)
    {
        if (row.type == type)
            *out = row.make();
    }
    return *out != nullptr;
}

bool CKtDetectFactory::CreateDetectResult(unsigned int type, IKtTavixResultDataMemBlock* data,
                                          IKtSurfacePool* surfacePool, const SKtCreateDetectResultParam& param,
                                          IKtDetectResult** out)
{
    // Passing false limits the search to rows with factoryBranch set. A line payload, for example,
    // yields nothing here but is decoded through DecodeDetectResult.
    return _Create(type, false, data, surfacePool, param, out);
}

bool CKtDetectFactory::DecodeDetectResult(unsigned int type, IKtTavixResultDataMemBlock* data,
                                          IKtSurfacePool* surfacePool, const SKtCreateDetectResultParam& param,
                                          IKtDetectResult** out)
{
    return _Create(type, true, data, surfacePool, param, out);
}

bool CKtDetectFactory::_Create(unsigned int type, bool allKinds, IKtTavixResultDataMemBlock* data,
                               IKtSurfacePool* surfacePool, const SKtCreateDetectResultParam& param,
                               IKtDetectResult** out)
{
    if (!out)
        return false;
    *out = nullptr;
    if (!data)
        return false;
    size_t rowCount = 0;
    const SKtResultRow* rows = _Rows(rowCount);
    for (const SKtResultRow* row = rows; row != rows + rowCount; ++row)
    {
        // For eDetectLine with allKinds false, the type matches but factoryBranch is false, so the
        // row is skipped and the search ends in false. With allKinds true the same row is used.
        if (row->type != type || !(row->factoryBranch || allKinds))
            continue;
        // The maker may leave an element in *out even when it returns an error, so the code and
        // the pointer have to be looked at separately.
        const int decoded = (this->*row->make)(data, surfacePool, param, out);
        if (decoded != KT_OK && !row->keepRefused)
            KtSafeRelease(out);
        // Success means that there is an object, not that decoding worked. A refused circle
        // payload still returns true with a result, while a refused laser payload has been
        // released above and returns false.
        return *out != nullptr;
    }
    return false;
}

// Pool is a pointer to a data member fixed at compile time, so each table row gets its own
// instance bound to one pool of whichever factory it is called on.
template <typename TClass, typename TInterface, IKtPool<TInterface>* CKtDetectFactory::*Pool>
int CKtDetectFactory::_Make(IKtTavixResultDataMemBlock* data, IKtSurfacePool* surfacePool,
                            const SKtCreateDetectResultParam& param, IKtDetectResult** out)
{
    TInterface* element = nullptr;
    // With no element to be had, *out keeps the null that _Create stored.
    if (!TakeElement(this->*Pool, &element))
        return KT_E_RESULT_DATA_MISSING;
    // Every element of this pool is made by the allocator of TClass.
    *out = element;
    // *out is already set at this point, so a decoding error leaves the element with _Create,
    // which keeps or releases it according to the row.
    return Fill(static_cast<TClass*>(element), data, surfacePool, param);
}

bool CKtDetectFactory::CreateDetectLaserBlock(IKtTavixResultDataMemBlock* data, IKtRandomMemBlockPool* memPool,
                                              IKtSurfacePool* surfacePool, const SKtCreateDetectResultParam& param,
                                              IKtLaserEyeResultBlock** out)
{
    if (!out)
        return false;
    *out = nullptr;
    if (!data)
        return false;
    // Blocks come from the factory's pool and go back there, so a stream allocates none.
    CKtTavixDetectLaserBlock* block =
        m_laserBlockPool ? m_laserBlockPool->Take() : new (std::nothrow) CKtTavixDetectLaserBlock();
    // Covers both sources: a pool that has no block to give and a failed allocation.
    if (!block)
        return false;
    // A refused block is released and nulled, so the assignment below stores null and the caller
    // gets false.
    if (block->SetResultData(memPool, data, surfacePool, param) != 0)
        KtSafeRelease(&block);
    *out = block;
    return *out != nullptr;
}

bool CKtDetectFactory::CreateLaserObjectResult(IKtDetectLaserObjectResult** out)
{
    if (!out)
        return false;
    // The element is handed out without any data being put into it; no Fill runs on this path.
    // TakeElement nulls *out first, so a failure leaves null there.
    return TakeElement(m_laserObjectResultPool, out);
}

bool KtCreateDetectFactory(IKtDetectFactory** out)
{
    return CKtDetectFactory::CreateInstance(out);
}

bool KtCreateLaserObjectResult(IKtDetectFactory* factory, IKtDetectLaserObjectResult** out)
{
    // The cast gives null both for a null factory and for another implementation of the interface,
    // so both end in false with *out cleared. No reference is taken: own is only borrowed for the
    // call.
    CKtDetectFactory* own = dynamic_cast<CKtDetectFactory*>(factory);
    if (!own)
    {
        if (out)
            *out = nullptr;
        return false;
    }
    return own->CreateLaserObjectResult(out);
}

bool KtDecodeDetectResult(IKtDetectFactory* factory, unsigned int type, IKtTavixResultDataMemBlock* data,
                          IKtSurfacePool* surfacePool, const IKtDetectFactory::SKtCreateDetectResultParam& param,
                          IKtDetectResult** out)
{
    CKtDetectFactory* own = dynamic_cast<CKtDetectFactory*>(factory);
    if (!own)
    {
        if (out)
            *out = nullptr;
        return false;
    }
    // This is the route to the rows that CreateDetectResult passes over, such as rectangles and
    // triangles; it serves the other rows too.
    return own->DecodeDetectResult(type, data, surfacePool, param, out);
}
