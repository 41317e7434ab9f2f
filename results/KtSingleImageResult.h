// What the shape, workpiece slot, agricultural and 3D object results have in common: one
// image, a 32-bit time stamp that only the host sets, a validity flag, no frame index and a
// fixed short name.
#ifndef KT_SINGLE_IMAGE_RESULT_H
#define KT_SINGLE_IMAGE_RESULT_H

#include "KtDetectResult.h"
#include "results/KtReplaceReference.h"

// TInterface is the result interface the class implements. Thread safety: as every result,
// AddRef/Release from any thread, the rest from one thread at a time.
template <typename TInterface>
class CKtSingleImageResult : public TInterface
{
public:
    // Hands out the image with a reference added (null when there is none); false without
    // an image or for a null surface. second is ignored.
    bool GetSurface(IKtSurface** surface, IKtSurface**) override
    {
        if (!surface)
            return false;
        *surface = m_surface;
        KtSafeAddRef(*surface);
        return m_surface != nullptr;
    }
    unsigned long long GetTimeStamp() override { return m_timeStamp; }
    // Always 0: these results carry no frame index.
    unsigned long long GetFrameIndex() override { return 0; }
    void GetDesc(char* text) override
    {
        if (text)
            _ktstrcpy(text, 256, m_desc);
    }

    // Holds surface (reference added; null allowed) in place of the image held before.
    virtual void SetSurface(IKtSurface* surface) { KtReplaceReference(m_surface, surface); }
    // Stores the time stamp that GetTimeStamp reports.
    virtual void SetTimeStamp(unsigned int timeStamp) { m_timeStamp = timeStamp; }
    // Stores the validity flag.
    virtual void ValidResult(bool valid) { m_valid = valid; }
    // The stored validity flag.
    virtual bool IsValidResult() { return m_valid; }

protected:
    explicit CKtSingleImageResult(const char* desc) : m_surface(nullptr), m_timeStamp(0), m_valid(true), m_desc(desc)
    {
    }
    ~CKtSingleImageResult() override { KtSafeRelease(&m_surface); }

    IKtSurface* m_surface; // one reference held, or null
    unsigned int m_timeStamp;
    bool m_valid;

private:
    const char* m_desc; // static text
};

#endif
