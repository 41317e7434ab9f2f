// The rebar counting result: a plain record, not a pooled object, and its parser.
#ifndef KT_REBAR_RESULT_H
#define KT_REBAR_RESULT_H

#include <cstring>
#include <vector>

#include "KtExport.h"
#include "KtMemory.h"
#include "KtPoints.h"

// One counted item (56 bytes). The fields are the sensor's; the library moves them.
struct SKtNLCounterItem
{
    unsigned int value0;
    unsigned int value1;
    float value2;              // -1.0 for items the sensor sent in the short form
    unsigned char value3[8];   // carried unchanged
    unsigned int value4;
    unsigned int value5;
    double value6;             // at byte 32, after 4 bytes of alignment
    double value7;
    double value8;
};

// A position in both images and in 3D (48 bytes).
struct SKtNLPosition
{
    unsigned int index;
    SKtNL2DPoint left;
    SKtNL2DPoint right;
    SKtNL3DPoint point; // at byte 24, after 4 bytes of alignment
};

// The last rebar counting result. Copies (construction and assignment) copy every field
// and the image pointer itself without a reference: a copy borrows the image, which stays
// valid only while the record that owns it keeps it. The destructor does not release it.
struct SKtRebarResult
{
    SKtRebarResult() : resultValue(0), image(0) { memset(extra, 0, sizeof(extra)); }

    unsigned int resultValue;               // the payload's value word
    std::vector<SKtNLCounterItem> items;    // the counted items
    std::vector<SKtNLPosition> positions;   // one entry after a decode
    unsigned char extra[56];                // carried unchanged
    IKtSurface* image;                      // the decoded image, or null; see above
};

// Decodes a rebar counting payload into *out, which the caller has emptied (image
// released, resultValue 0, vectors cleared); the function does not clear it. With
// protocolVersion above 3 the payload starts with a form word selecting 56-byte (nonzero)
// or 48-byte items. The image (the bytes after the extra block) is decoded into a surface
// of pool; without a pool no image is decoded.
// Returns 1 after a decode, KT_E_DATA_MISSING for a null data or out or a length of 0,
// KT_E_RESULT_DATA_SHORT (out untouched) for a payload shorter than its counts announce,
// which is never read past its end. Threads may call it at once with different records.
KT_EXTERN_C int KtParseRebarResult(unsigned int protocolVersion, unsigned char* data, unsigned int length,
                                   IKtSurfacePool* pool, SKtRebarResult* out);

#endif
