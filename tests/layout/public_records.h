// The public records whose size and alignment must not depend on the language standard a
// host compiles with, and what the C++11 translation unit reports about them.
#ifndef LAYOUT_PUBLIC_RECORDS_H
#define LAYOUT_PUBLIC_RECORDS_H

#include <cstddef>

// Lists the public records once, so that two translation units can build the same table from it.
// The caller passes a macro X, which is applied to one record name after another; both users turn
// a name into its text, its size and its alignment, followed by a comma, which makes the expansion
// a ready initializer list. Cxx11RecordLayouts hands the C++11 table to the layout test, and the
// test compares it with its own by index. Both tables come from this list, so a new record needs
// one new line here and their order cannot drift apart.
#define KT_PUBLIC_RECORDS(X)                                                                                  \
    X(SKtCommand)                                                                                             \
    X(SKtVideoResolution)                                                                                     \
    X(SKtNLROIRect)                                                                                           \
    X(SKtNLTavixDeviceInfoEx)                                                                                 \
    X(SKtNL2DPoint)                                                                                           \
    X(SKtNL2DLRPoint)                                                                                         \
    X(SKtNL2DPosition)                                                                                        \
    X(SKtNL3DPoint)                                                                                           \
    X(SKtNL3DPointF)                                                                                          \
    X(SKtNL3DPosition)                                                                                        \
    X(SKtNLPointXYZ)                                                                                          \
    X(SKtNLPointXYZRGBA)                                                                                      \
    X(SKtNLPointXYZGray)                                                                                      \
    X(SKtNLPointXYZI)                                                                                         \
    X(SKtNLPointRGBA_D)                                                                                       \
    X(SKtNetCardInfo)                                                                                         \
    X(IKtUDPTransferNotify::SKtReplyMsg)                                                                      \
    X(IKtDetectFactory::SKtCreateDetectResultParam)                                                           \
    X(SKtReferenceLaserLine)                                                                                  \
    X(SKtNL3DLaserLine)                                                                                       \
    X(SKtLaserResultAfterProcParam)                                                                           \
    X(SKtTavixOpenParam)                                                                                      \
    X(SKtTavixNotifyData)                                                                                     \
    X(SKtNLVersionInfo)                                                                                       \
    X(SKtEyeInnerAlgoLibInfo)                                                                                 \
    X(SKtNL3DObjectDesc)                                                                                      \
    X(SKtNL3DObjectPanel)                                                                                     \
    X(SKtNL3DCircleResult)                                                                                    \
    X(SKtNL2DCircleResult)                                                                                    \
    X(SKtNL3DCircleObjectResult)                                                                              \
    X(SKtNL2DCircleObjectResult)                                                                              \
    X(SKtNL2DLineResult)                                                                                      \
    X(SKtNL3DLineResult)                                                                                      \
    X(SKtNL2DRectResult)                                                                                      \
    X(SKtNL3DRectResult)                                                                                      \
    X(SKtNL2DTriangleResult)                                                                                  \
    X(SKtNL3DTriangleResult)                                                                                  \
    X(SKtCircleMarkPosInfo)                                                                                   \
    X(SKtNL3DObjectLine)                                                                                      \
    X(SKtNLCounterItem)                                                                                       \
    X(SKtNLPosition)                                                                                          \
    X(SKtRebarResult)                                                                                         \
    X(SKt3DObjectInfo)                                                                                        \
    X(SKtNLSizeD)                                                                                             \
    X(SKtNLTriangleInfo)

// One row of a layout table. The rows are filled by position from {text, sizeof, alignof}, so
// reordering the two numeric fields would still compile and swap their meaning. The row itself
// crosses from the C++11 translation unit to the test, which is built under another standard, so
// it has to stay a plain aggregate of a pointer and two integers; a member whose layout depends on
// the language standard would spoil the comparison it serves.
struct SRecordLayout
{
    // The record's name as spelled in the list, made by the # operator. It points to a string
    // literal, so nothing has to free it. The text is equal in both tables but the address need
    // not be, so compare the characters and not the pointers.
    const char* name;
    // Size in bytes, padding included. Arrays of the record advance by this amount, so a host and
    // a library that disagree on it would read different elements.
    std::size_t size;
    // Required alignment in bytes. It is compared separately because two records of equal size can
    // differ in it, and it decides where the record lands inside another structure.
    std::size_t alignment;
};

// The records of KT_PUBLIC_RECORDS as a C++11 compilation of the public headers lays
// them out, in list order; count receives the number of entries.
const SRecordLayout* Cxx11RecordLayouts(std::size_t& count);

#endif
