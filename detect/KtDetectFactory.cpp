#include "detect/KtDetectFactory.h"

#include <new>

#include "detect/KtDetectCowNipple.h"
#include "detect/KtDetectLine.h"
#include "detect/KtDetectProduce.h"
#include "detect/KtDetectRect.h"
#include "detect/KtDetectTriangle.h"
#include "detect/KtDetectWorkpieceSlot.h"
#include "results/KtDetectLaserObjectResult.h"
#include "results/KtDetectLaserPeakValleyResult.h"
#include "results/KtDetectLaserResult.h"
#include "results/KtTavixDetectLaserBlock.h"

namespace
{
// The factory's pools never limit the number of elements.
const unsigned int kUnlimitedElements = 0xFFFFFFFF;

// One row per detect type id that CreateDetectResult serves.
struct SKtResultRow
{
    unsigned int type;
    CKtDetectFactory::ResultMaker make;
};

// Creates pool with a new allocator of class TAlloc; the pool stays null when either fails.
template <typename T, typename TAlloc>
void CreatePool(IKtPool<T>*& pool)
{
    TAlloc* alloc = new (std::nothrow) TAlloc();
    if (!alloc)
        return;
    CKtPool<T>::CreateInstance(alloc, kUnlimitedElements, &pool);
    alloc->Release();
}

// Makes a new, unattached detect object of class T; null when memory runs out.
template <typename T>
IKtDetect* MakeDetect()
{
    return new (std::nothrow) T();
}

// One row per detect type id that CreateDetectObj serves.
struct SKtDetectRow
{
    unsigned int type;
    IKtDetect* (*make)();
};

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
    return pool && pool->QueryPoolElement(0, nullptr, out) && *out;
}
}

CKtDetectFactory::CKtDetectFactory()
    : m_laserResultPool(nullptr), m_peakValleyResultPool(nullptr), m_laserObjectResultPool(nullptr)
{
}

CKtDetectFactory::~CKtDetectFactory()
{
    KtSafeRelease(&m_laserResultPool);
    KtSafeRelease(&m_peakValleyResultPool);
    KtSafeRelease(&m_laserObjectResultPool);
}

bool CKtDetectFactory::CreateInstance(IKtDetectFactory** out)
{
    if (!out)
        return false;
    CKtDetectFactory* factory = new (std::nothrow) CKtDetectFactory();
    if (factory && !factory->_Init())
        KtSafeRelease(&factory);
    *out = factory;
    return *out != nullptr;
}

bool CKtDetectFactory::_Init()
{
    CreatePool<IKtDetectLaserResult, CKtLaserResultAlloc>(m_laserResultPool);
    CreatePool<IKtDetectLaserPeakValleyResult, CKtLaserPeakValleyResultAlloc>(m_peakValleyResultPool);
    CreatePool<IKtDetectLaserObjectResult, CKtLaserObjectResultAlloc>(m_laserObjectResultPool);
    return true;
}

bool CKtDetectFactory::CreateDetectObj(unsigned int type, IKtDevice*, IKtDetect** out)
{
    // The device argument is not used: the caller attaches the object itself.
    if (!out)
        return false;
    *out = nullptr;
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
    static const SKtResultRow kRows[] = {
        {eDetectLaser, &CKtDetectFactory::_CreateLaserResult},   {eDetectLaser1, &CKtDetectFactory::_CreateLaserResult},
        {eDetectLaser17, &CKtDetectFactory::_CreateLaserResult}, {eDetectLaser20, &CKtDetectFactory::_CreateLaserResult},
        {eDetectLaser21, &CKtDetectFactory::_CreateLaserResult},
    };
    if (!out)
        return false;
    *out = nullptr;
    if (!data)
        return false;
    for (const SKtResultRow& row : kRows)
    {
        if (row.type == type)
            return (this->*row.make)(data, surfacePool, param, out) && *out;
    }
    return false;
}

bool CKtDetectFactory::_CreateLaserResult(IKtTavixResultDataMemBlock* data, IKtSurfacePool* surfacePool,
                                          const SKtCreateDetectResultParam& param, IKtDetectResult** out)
{
    IKtDetectLaserResult* element = nullptr;
    if (!TakeElement(m_laserResultPool, &element))
        return false;
    // Every element of this pool is made by CKtLaserResultAlloc.
    CKtDetectLaserResult* result = static_cast<CKtDetectLaserResult*>(element);
    if (result->SetResultData(data, surfacePool, param.leftROI, param.rightROI, param.qMatrix, param.timeStamp,
                              param.frameIndex, param.fixDisparity) != 0)
    {
        element->Release();
        return false;
    }
    *out = element;
    return true;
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
    CKtTavixDetectLaserBlock* block = new (std::nothrow) CKtTavixDetectLaserBlock();
    if (!block)
        return false;
    if (block->SetResultData(memPool, data, surfacePool, param.leftROI, param.rightROI, param.qMatrix,
                             param.timeStamp, param.frameIndex, param.fixDisparity) != 0)
        KtSafeRelease(&block);
    *out = block;
    return *out != nullptr;
}

bool CKtDetectFactory::CreateLaserObjectResult(IKtDetectLaserObjectResult** out)
{
    if (!out)
        return false;
    return TakeElement(m_laserObjectResultPool, out);
}

bool KtCreateDetectFactory(IKtDetectFactory** out)
{
    return CKtDetectFactory::CreateInstance(out);
}
