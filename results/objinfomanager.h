// Plain readers of point lists in result payloads.
#ifndef KT_OBJ_INFO_MANAGER_H
#define KT_OBJ_INFO_MANAGER_H

#include "KtPoints.h"
#include "results/KtDefaultInitAllocator.h"

// Reads a laser line body (signed 32-bit count N, then N 32-bit-aligned position records)
// from length bytes at body into points, which is resized to N (capacity is kept) and
// filled with the N records as they are.
// consumed = 4 + 32 * N. Returns 0, or -79982 when the body is missing, shorter than 4
// bytes, N is negative or the records run past length (points is then untouched).
int ObjDetect3DPonitDataForDouble(const unsigned char* body, unsigned int length,
                                  CKtPointVector<SKtNL3DPosition>& points, int& consumed);

#endif
