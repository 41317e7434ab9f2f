// Records that cross the library boundary by value and interfaces that hosts call through
// their virtual tables: sizes, field offsets and slot orders that existing host binaries
// depend on, so none of them may move.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "KtTavix.h"
#include "public_records.h"

// Pins the binary interface with three kinds of check. Sizes, field offsets and enumerator values
// are compared while compiling, so a moved field stops the build. Records with a virtual table
// pointer or library members are measured at run time from the addresses of their fields.
// Interfaces are checked by reading slot numbers out of member function pointers and comparing
// them with lists written in table order. A last check sets the C++11 table of the shared record
// list against the one built here.
#define KT_EXPECT_SIZE(record, bytes) static_assert(sizeof(record) == (bytes), #record " size")
// The # operators put the record and field into the message, so a failed build names the field
// that moved. The field is checked alone, so an offset can fail while the total size still
// matches.
#define KT_EXPECT_OFFSET(record, field, bytes) \
    static_assert(offsetof(record, field) == (bytes), #record "::" #field " offset")

// The sensor description, copied whole between discovery, host and device.
KT_EXPECT_SIZE(SKtNLTavixDeviceInfoEx, 736);
// First field, so its place does not depend on anything that follows; callers store sizeof the
// record in it.
KT_EXPECT_OFFSET(SKtNLTavixDeviceInfoEx, size, 0);
KT_EXPECT_OFFSET(SKtNLTavixDeviceInfoEx, deviceType, 4);
// From here the text areas follow one another: name covers 8 to 72, ip 72 to 88, mac 88 to 106,
// guid 106 to 170, deviceId 170 to 234 and info 234 to 490. Growing one of them moves the rest.
KT_EXPECT_OFFSET(SKtNLTavixDeviceInfoEx, name, 8);
KT_EXPECT_OFFSET(SKtNLTavixDeviceInfoEx, ip, 72);
KT_EXPECT_OFFSET(SKtNLTavixDeviceInfoEx, mac, 88);
KT_EXPECT_OFFSET(SKtNLTavixDeviceInfoEx, guid, 106);
KT_EXPECT_OFFSET(SKtNLTavixDeviceInfoEx, deviceId, 170);
KT_EXPECT_OFFSET(SKtNLTavixDeviceInfoEx, info, 234);
// The byte areas end at 490, which is no multiple of 4; the two bytes up to 492 bring
// protocolVersion back to a 4-byte boundary.
KT_EXPECT_OFFSET(SKtNLTavixDeviceInfoEx, enumerated, 490);
KT_EXPECT_OFFSET(SKtNLTavixDeviceInfoEx, protocolVersion, 492);
KT_EXPECT_OFFSET(SKtNLTavixDeviceInfoEx, hardwareFlags, 496);
// The second set repeats the widths of the first: name2 takes 64 bytes, ip2 16 and mac2 18.
KT_EXPECT_OFFSET(SKtNLTavixDeviceInfoEx, name2, 500);
KT_EXPECT_OFFSET(SKtNLTavixDeviceInfoEx, ip2, 564);
KT_EXPECT_OFFSET(SKtNLTavixDeviceInfoEx, mac2, 580);
// Covers everything from 598 up to resolution at 664. A new field may be cut out of this area only
// if resolution and version stay where they are.
KT_EXPECT_OFFSET(SKtNLTavixDeviceInfoEx, reserved, 598);
KT_EXPECT_OFFSET(SKtNLTavixDeviceInfoEx, resolution, 664);
// The last 64 bytes: 672 + 64 = 736, the size of the record.
KT_EXPECT_OFFSET(SKtNLTavixDeviceInfoEx, version, 672);

// Virtual table pointer, then four words (offsets checked at run time below).
KT_EXPECT_SIZE(SKtCommand, sizeof(void*) + 16);
KT_EXPECT_SIZE(SKtVideoResolution, 8);
KT_EXPECT_OFFSET(SKtVideoResolution, height, 4);
KT_EXPECT_SIZE(SKtNLROIRect, 16);

// Point records.
KT_EXPECT_SIZE(SKtNL2DPoint, 8);
// Two 8-byte points side by side, which is why right starts at 8.
KT_EXPECT_SIZE(SKtNL2DLRPoint, 16);
KT_EXPECT_OFFSET(SKtNL2DLRPoint, right, 8);
// Four leading bytes and two 8-byte points: 4 + 8 + 8 = 20, with no padding at the end.
KT_EXPECT_SIZE(SKtNL2DPosition, 20);
KT_EXPECT_OFFSET(SKtNL2DPosition, left, 4);
KT_EXPECT_OFFSET(SKtNL2DPosition, right, 12);
KT_EXPECT_SIZE(SKtNL3DPoint, 24);
KT_EXPECT_SIZE(SKtNL3DPointF, 12);
// Eight leading bytes and one 24-byte point: 8 + 24 = 32.
KT_EXPECT_SIZE(SKtNL3DPosition, 32);
KT_EXPECT_OFFSET(SKtNL3DPosition, point, 8);
// This layout and the next two share a step of 16 bytes, while SKtNLPointXYZI and SKtNLPointRGBA_D
// take 32. An array read with the wrong layout would therefore drift from its second point on.
KT_EXPECT_SIZE(SKtNLPointXYZ, 16);
KT_EXPECT_SIZE(SKtNLPointXYZRGBA, 16);
KT_EXPECT_SIZE(SKtNLPointXYZGray, 16);
KT_EXPECT_SIZE(SKtNLPointXYZI, 32);
KT_EXPECT_SIZE(SKtNLPointRGBA_D, 32);
KT_EXPECT_OFFSET(SKtNLPointRGBA_D, rgba, 24);

// Host network interface record and the discovery reply scratch record.
KT_EXPECT_SIZE(SKtNetCardInfo, 284);
// name covers 4 to 260, ip 260 to 264 and mac 264 to 270.
KT_EXPECT_OFFSET(SKtNetCardInfo, name, 4);
KT_EXPECT_OFFSET(SKtNetCardInfo, ip, 260);
KT_EXPECT_OFFSET(SKtNetCardInfo, mac, 264);
// 270 is no multiple of 4, so an ordinary 4-byte integer in this place would be pushed to 272 and
// shift the field behind it.
KT_EXPECT_OFFSET(SKtNetCardInfo, mask, 270);
KT_EXPECT_OFFSET(SKtNetCardInfo, reserved, 274);
KT_EXPECT_SIZE(IKtUDPTransferNotify::SKtReplyMsg, 24);

// The factory's creation record.
KT_EXPECT_OFFSET(IKtDetectFactory::SKtCreateDetectResultParam, timeStamp, 128);
// From 136 on the fields leave no gap: frameIndex takes 8 bytes, then two 16-byte regions lead to
// fixDisparity at 144 + 16 + 16 = 176.
KT_EXPECT_OFFSET(IKtDetectFactory::SKtCreateDetectResultParam, frameIndex, 136);
KT_EXPECT_OFFSET(IKtDetectFactory::SKtCreateDetectResultParam, leftROI, 144);
KT_EXPECT_OFFSET(IKtDetectFactory::SKtCreateDetectResultParam, rightROI, 160);
KT_EXPECT_OFFSET(IKtDetectFactory::SKtCreateDetectResultParam, fixDisparity, 176);
// The same 96 bytes lie between refLine and offLineTolerance in the laser parameters checked
// below, so growing this record moves that one as well.
KT_EXPECT_SIZE(SKtReferenceLaserLine, 96);

// Device records.
KT_EXPECT_SIZE(SKtTavixOpenParam, 16);
KT_EXPECT_OFFSET(SKtTavixOpenParam, height, 4);
KT_EXPECT_OFFSET(SKtTavixOpenParam, reserved, 8);
KT_EXPECT_OFFSET(SKtTavixOpenParam, initParam, 12);
KT_EXPECT_SIZE(SKtTavixNotifyData, 648);
// Eight leading bytes and ten areas of 64 bytes: 8 + 10 * 64 = 648. The offsets below rise by 64,
// so a wider text would move all that follow it.
KT_EXPECT_SIZE(SKtNLVersionInfo, 648);
KT_EXPECT_OFFSET(SKtNLVersionInfo, reserved, 8);
KT_EXPECT_OFFSET(SKtNLVersionInfo, appVersion, 72);
KT_EXPECT_OFFSET(SKtNLVersionInfo, cameraVersion, 136);
KT_EXPECT_OFFSET(SKtNLVersionInfo, algoVersion, 200);
KT_EXPECT_OFFSET(SKtNLVersionInfo, apkVersion, 264);
KT_EXPECT_OFFSET(SKtNLVersionInfo, deviceId, 328);
KT_EXPECT_OFFSET(SKtNLVersionInfo, wifiVersion, 392);
KT_EXPECT_OFFSET(SKtNLVersionInfo, hdmiVersion, 456);
KT_EXPECT_OFFSET(SKtNLVersionInfo, productVersion, 520);
KT_EXPECT_OFFSET(SKtNLVersionInfo, firmwareVersion, 584);
KT_EXPECT_SIZE(SKtEyeInnerAlgoLibInfo, 108);
// Eight leading bytes and four pairs of an array field and its count, 16 bytes a pair: 8 + 4 * 16
// = 72.
KT_EXPECT_SIZE(SKtNL3DObjectDesc, 72);
KT_EXPECT_OFFSET(SKtNL3DObjectDesc, points, 8);
KT_EXPECT_OFFSET(SKtNL3DObjectDesc, pointCount, 16);
KT_EXPECT_OFFSET(SKtNL3DObjectDesc, auxPoints, 24);
KT_EXPECT_OFFSET(SKtNL3DObjectDesc, auxPointCount, 32);
KT_EXPECT_OFFSET(SKtNL3DObjectDesc, lines, 40);
KT_EXPECT_OFFSET(SKtNL3DObjectDesc, lineCount, 48);
KT_EXPECT_OFFSET(SKtNL3DObjectDesc, panels, 56);
KT_EXPECT_OFFSET(SKtNL3DObjectDesc, panelCount, 64);
KT_EXPECT_SIZE(SKtNL3DObjectPanel, 16);
KT_EXPECT_OFFSET(SKtNL3DObjectPanel, indices, 8);

// Enumerations that travel as 32-bit words.
KT_EXPECT_SIZE(EKtNLExposeMode, 4);
KT_EXPECT_SIZE(EKtNLImageCompress, 4);
KT_EXPECT_SIZE(EKtDeviceSystemStatus, 4);
KT_EXPECT_SIZE(EKtExposeThresType, 4);
KT_EXPECT_SIZE(IKtDevice::EKtOpDataType, 4);
KT_EXPECT_SIZE(EKtNL3DCircleType, 4);
KT_EXPECT_SIZE(EKtResultDataType, 4);
// The numbers are spelled out because inserting an enumerator ahead of these would renumber them
// without any other sign.
static_assert(IKtDevice::eMatrixData == 1 && IKtDevice::eKeyData == 2 && IKtDevice::eKernelData == 3,
              "stored-data area numbers");
// The values run from 0 to 6 without a gap, so a new layout can only be added after the last one.
static_assert(eData3DPosition == 0 && eData3DPoint == 1 && eDataPointXYZ == 2 && eDataPointXYZRGBA == 3 &&
                  eDataPointXYZGray == 4 && eDataPointXYZI == 5 && eDataPointRGBAD == 6,
              "point layout numbers");
// Pins the first code, 131, and the last three, 135 to 137; a value inserted between them would
// push the later ones up and fail here.
static_assert(eDeviceDataDetectParam == 131 && eDeviceDataCircleThirdDetectParam == 135 &&
                  eDeviceDataObjectCome == 136 && eDeviceDataObjectLeave == 137,
              "OnDeviceData type codes");

// Shape and object result records.
KT_EXPECT_SIZE(SKtNL2DLineResult, 40);
KT_EXPECT_OFFSET(SKtNL2DLineResult, rightPoints, 16);
KT_EXPECT_OFFSET(SKtNL2DLineResult, edgeValue, 32);
// Two 24-byte points and one 8-byte edge value: 48 + 8 = 56.
KT_EXPECT_SIZE(SKtNL3DLineResult, 56);
KT_EXPECT_OFFSET(SKtNL3DLineResult, edgeValue, 48);
// Four corners in two views take 4 * 2 * 8 = 64 bytes, which is where edgeValues starts; four
// values of 8 bytes bring the total to 96.
KT_EXPECT_SIZE(SKtNL2DRectResult, 96);
KT_EXPECT_OFFSET(SKtNL2DRectResult, edgeValues, 64);
// The 3D counterpart has one point per corner: 4 * 24 + 4 * 8 = 128.
KT_EXPECT_SIZE(SKtNL3DRectResult, 128);
// The same scheme with three corners: 3 * 2 * 8 = 48 bytes of points, then 3 * 8 of edge values,
// 72 in all.
KT_EXPECT_SIZE(SKtNL2DTriangleResult, 72);
KT_EXPECT_OFFSET(SKtNL2DTriangleResult, edgeValues, 48);
// Three 24-byte points and three 8-byte values: 72 + 24 = 96.
KT_EXPECT_SIZE(SKtNL3DTriangleResult, 96);
KT_EXPECT_SIZE(SKtCircleMarkPosInfo, 176);
// secondKey lies before firstKey. The order looks wrong but is part of the layout, so the fields
// must not be sorted by name.
KT_EXPECT_OFFSET(SKtCircleMarkPosInfo, secondKey, 16);
KT_EXPECT_OFFSET(SKtCircleMarkPosInfo, firstKey, 24);
KT_EXPECT_OFFSET(SKtCircleMarkPosInfo, thirdKey, 32);
KT_EXPECT_SIZE(SKtNL3DObjectLine, 8);
// Three 12-byte points start at 4 and end at 40, exactly where the points field begins. Points of
// 24 bytes would not fit here.
KT_EXPECT_SIZE(SKtNL3DCircleResult, 64);
KT_EXPECT_OFFSET(SKtNL3DCircleResult, point, 4);
KT_EXPECT_OFFSET(SKtNL3DCircleResult, auxPoint1, 16);
KT_EXPECT_OFFSET(SKtNL3DCircleResult, auxPoint2, 28);
KT_EXPECT_OFFSET(SKtNL3DCircleResult, points, 40);
KT_EXPECT_OFFSET(SKtNL3DCircleResult, auxPoints, 48);
KT_EXPECT_OFFSET(SKtNL3DCircleResult, pointCount, 56);
KT_EXPECT_SIZE(SKtNL2DCircleResult, 48);
KT_EXPECT_OFFSET(SKtNL2DCircleResult, leftPoint, 8);
KT_EXPECT_OFFSET(SKtNL2DCircleResult, rightPoint, 16);
KT_EXPECT_OFFSET(SKtNL2DCircleResult, leftPoints, 24);
KT_EXPECT_OFFSET(SKtNL2DCircleResult, rightPoints, 32);
KT_EXPECT_OFFSET(SKtNL2DCircleResult, pointCount, 40);
// The two 16-byte regions end at 36, and circles starts at 40, so four bytes of padding lie
// between them.
KT_EXPECT_SIZE(SKtNL3DCircleObjectResult, 56);
KT_EXPECT_OFFSET(SKtNL3DCircleObjectResult, leftROI, 4);
KT_EXPECT_OFFSET(SKtNL3DCircleObjectResult, rightROI, 20);
KT_EXPECT_OFFSET(SKtNL3DCircleObjectResult, circles, 40);
KT_EXPECT_OFFSET(SKtNL3DCircleObjectResult, circleCount, 48);
// Same size as the 3D record, with circles and circleCount at the same offsets, so the two have to
// change together.
KT_EXPECT_SIZE(SKtNL2DCircleObjectResult, 56);
KT_EXPECT_OFFSET(SKtNL2DCircleObjectResult, circles, 40);
KT_EXPECT_OFFSET(SKtNL2DCircleObjectResult, circleCount, 48);

// Laser records: a line of a laser object, and the reference line of the post-processing.
KT_EXPECT_SIZE(SKtNL3DLaserLine, 24);
KT_EXPECT_OFFSET(SKtNL3DLaserLine, pointCount, 8);
KT_EXPECT_OFFSET(SKtNL3DLaserLine, timeStamp, 16);
// refX, refZ and zScale close the reference line record: 72, 80 and 88, each 8 bytes wide, up to
// its 96 bytes.
KT_EXPECT_OFFSET(SKtReferenceLaserLine, refX, 72);
KT_EXPECT_OFFSET(SKtReferenceLaserLine, refZ, 80);
KT_EXPECT_OFFSET(SKtReferenceLaserLine, zScale, 88);

// Rebar records.
KT_EXPECT_SIZE(SKtNLCounterItem, 56);
KT_EXPECT_OFFSET(SKtNLCounterItem, value1, 4);
KT_EXPECT_OFFSET(SKtNLCounterItem, value2, 8);
// value3 spans the 8 bytes from 12 to 20. As 12 is no multiple of 8, a field that needs 8-byte
// alignment would not stay here.
KT_EXPECT_OFFSET(SKtNLCounterItem, value3, 12);
KT_EXPECT_OFFSET(SKtNLCounterItem, value4, 20);
KT_EXPECT_OFFSET(SKtNLCounterItem, value5, 24);
KT_EXPECT_OFFSET(SKtNLCounterItem, value6, 32);
KT_EXPECT_OFFSET(SKtNLCounterItem, value7, 40);
KT_EXPECT_OFFSET(SKtNLCounterItem, value8, 48);
// left and right end at 20 and point starts at 24, after four bytes of padding; 24 + 24 gives the
// 48.
KT_EXPECT_SIZE(SKtNLPosition, 48);
KT_EXPECT_OFFSET(SKtNLPosition, left, 4);
KT_EXPECT_OFFSET(SKtNLPosition, right, 12);
KT_EXPECT_OFFSET(SKtNLPosition, point, 24);

// Detect object records.
KT_EXPECT_SIZE(SKtNLSizeD, 16);
KT_EXPECT_SIZE(SKtNLTriangleInfo, 24);

// Interface shape: the device chain, and callbacks that have no base and no virtual
// destructor, so that their first operation is their first slot.
static_assert(std::is_base_of<IKtTavixDetectDevice, IKtTavixDevice>::value &&
                  std::is_base_of<IKtEyeDevice, IKtTavixDetectDevice>::value &&
                  std::is_base_of<IKtDevice, IKtEyeDevice>::value && std::is_base_of<IKtUnknown, IKtDevice>::value,
              "device interface chain");
static_assert(std::is_base_of<IKtUnknown, IKtDeviceNotify>::value, "the notify interface is a component");
// A virtual destructor would take the first two slots and move OnDeviceData from 0 to 2; a base of
// IKtUnknown would move it to 4. Hosts implement this interface, so the library would then call
// the wrong function.
static_assert(!std::is_base_of<IKtUnknown, IKtTavixDeviceCallBack>::value &&
                  !std::has_virtual_destructor<IKtTavixDeviceCallBack>::value,
              "IKtTavixDeviceCallBack has no base and no destructor slot");
static_assert(!std::is_base_of<IKtUnknown, IKtEyeDeviceDataCallBack>::value &&
                  !std::has_virtual_destructor<IKtEyeDeviceDataCallBack>::value,
              "IKtEyeDeviceDataCallBack has no base and no destructor slot");
static_assert(!std::is_base_of<IKtUnknown, IKtTavixDataExInterface>::value &&
                  !std::has_virtual_destructor<IKtTavixDataExInterface>::value,
              "IKtTavixDataExInterface has no base and no destructor slot");
// The same rule for a record: its virtual operators are expected at slots 0 and 1 in the slot
// tests.
static_assert(!std::has_virtual_destructor<SKtCommand>::value, "SKtCommand has no destructor slot");
static_assert(!std::has_virtual_destructor<SKtLaserResultAfterProcParam>::value,
              "SKtLaserResultAfterProcParam has no destructor slot");
static_assert(!std::has_virtual_destructor<IKtDetectResultDebug>::value,
              "IKtDetectResultDebug has no destructor slot");

TEST(RecordLayout, CommandFieldsFollowTheVirtualTablePointer)
{
    SKtCommand command;
    const char* base = reinterpret_cast<const char*>(&command);
    // Taken from the pointer size instead of a fixed 8. With 8-byte pointers the four words lie at
    // 8, 12, 16 and 20, and the record takes 24 bytes.
    const std::ptrdiff_t pointer = static_cast<std::ptrdiff_t>(sizeof(void*));
    EXPECT_EQ(reinterpret_cast<const char*>(&command.group) - base, pointer);
    EXPECT_EQ(reinterpret_cast<const char*>(&command.item) - base, pointer + 4);
    EXPECT_EQ(reinterpret_cast<const char*>(&command.action) - base, pointer + 8);
    EXPECT_EQ(reinterpret_cast<const char*>(&command.uniqueId) - base, pointer + 12);
}

// Offset of a field from the start of its record, for records that carry a virtual table
// pointer or library types, where offsetof is not available.
template <typename Record, typename Field>
std::ptrdiff_t FieldOffset(const Record& record, const Field& field)
{
    // Both arguments come in by reference, and field has to be a member of that same record; the
    // address of a copy would give a meaningless distance.
    return reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&record);
}

TEST(RecordLayout, LaserParametersFollowTheVirtualTablePointerInOrder)
{
    const SKtLaserResultAfterProcParam p;
    const std::ptrdiff_t vptr = static_cast<std::ptrdiff_t>(sizeof(void*));
    // Offsets are written relative to the end of the virtual table pointer. calibEnable is
    // followed by refLine at 8, whose 96 bytes lead to 104; the fields from there to mirrorY step
    // by 8, and the options after it by 4.
    const struct
    {
        const char* name;
        std::ptrdiff_t offset;
        std::ptrdiff_t expected;
    } fields[] = {
        {"calibEnable", FieldOffset(p, p.calibEnable), vptr},
        {"refLine", FieldOffset(p, p.refLine), vptr + 8},
        {"offLineTolerance", FieldOffset(p, p.offLineTolerance), vptr + 104},
        {"filterFlags", FieldOffset(p, p.filterFlags), vptr + 112},
        {"zMin", FieldOffset(p, p.zMin), vptr + 120},
        {"zMax", FieldOffset(p, p.zMax), vptr + 128},
        {"yMin", FieldOffset(p, p.yMin), vptr + 136},
        {"yMax", FieldOffset(p, p.yMax), vptr + 144},
        {"xMin", FieldOffset(p, p.xMin), vptr + 152},
        {"xMax", FieldOffset(p, p.xMax), vptr + 160},
        {"auxOffset", FieldOffset(p, p.auxOffset), vptr + 168},
        {"xOffset", FieldOffset(p, p.xOffset), vptr + 176},
        {"mirrorY", FieldOffset(p, p.mirrorY), vptr + 184},
        {"option1", FieldOffset(p, p.option1), vptr + 188},
        {"option2", FieldOffset(p, p.option2), vptr + 192},
        {"option3", FieldOffset(p, p.option3), vptr + 196},
        {"option4", FieldOffset(p, p.option4), vptr + 200},
        {"option5", FieldOffset(p, p.option5), vptr + 204},
    };
    for (const auto& field : fields)
        EXPECT_EQ(field.offset, field.expected) << field.name;
    // option5 starts at 204 and takes four bytes, which gives 208. A field added behind it changes
    // no offset above, and this check is what catches it.
    EXPECT_EQ(sizeof(SKtLaserResultAfterProcParam), static_cast<std::size_t>(vptr + 208));
}

TEST(RecordLayout, RecordsWithLibraryMembersKeepTheirFieldOrder)
{
    // Only the first offset and the order are checked. The size of a library container belongs to
    // the standard library in use, so exact offsets would tie the test to one implementation.
    const SKtRebarResult rebar;
    EXPECT_EQ(FieldOffset(rebar, rebar.resultValue), 0);
    EXPECT_LT(FieldOffset(rebar, rebar.resultValue), FieldOffset(rebar, rebar.items));
    EXPECT_LT(FieldOffset(rebar, rebar.items), FieldOffset(rebar, rebar.positions));
    EXPECT_LT(FieldOffset(rebar, rebar.positions), FieldOffset(rebar, rebar.extra));
    EXPECT_LT(FieldOffset(rebar, rebar.extra), FieldOffset(rebar, rebar.image));

    // The grab point is the 3D record's first field: Get3DObjectGrabPoint hands out the
    // record's own address.
    const SKt3DObjectInfo object = SKt3DObjectInfo();
    EXPECT_EQ(FieldOffset(object, object.objectType), 0);
    // objectType, info3D and info2D are compared in pairs of neighbours, so two swapped members
    // fail and the message names both.
    EXPECT_LT(FieldOffset(object, object.objectType), FieldOffset(object, object.info3D));
    EXPECT_LT(FieldOffset(object, object.info3D), FieldOffset(object, object.info2D));
    EXPECT_EQ(FieldOffset(object.info3D, object.info3D.grabPoint), 0);
    EXPECT_LT(FieldOffset(object.info3D, object.info3D.points), FieldOffset(object.info3D, object.info3D.lines));
    EXPECT_LT(FieldOffset(object.info3D, object.info3D.lines), FieldOffset(object.info3D, object.info3D.panels));
    // The 2D record starts with its box, as the 3D one starts with its grab point; the lines below
    // check the rest of its order.
    EXPECT_EQ(FieldOffset(object.info2D, object.info2D.box), 0);
    EXPECT_LT(FieldOffset(object.info2D, object.info2D.box), FieldOffset(object.info2D, object.info2D.leftPoints));
    EXPECT_LT(FieldOffset(object.info2D, object.info2D.leftPoints),
              FieldOffset(object.info2D, object.info2D.rightPoints));
    EXPECT_LT(FieldOffset(object.info2D, object.info2D.rightPoints), FieldOffset(object.info2D, object.info2D.lines));
    EXPECT_LT(FieldOffset(object.info2D, object.info2D.lines), FieldOffset(object.info2D, object.info2D.panels));
}

TEST(RecordLayout, Cxx11HostsSeeTheLibrarysRecords)
{
// Same definition as in the C++11 translation unit. It has to match that one, because the rows are
// compared field by field; it is undefined right after use to keep the name local to this test.
#define KT_RECORD_LAYOUT(record) {#record, sizeof(record), alignof(record)},
    const SRecordLayout library[] = {KT_PUBLIC_RECORDS(KT_RECORD_LAYOUT)};
#undef KT_RECORD_LAYOUT
    std::size_t count = 0;
    const SRecordLayout* host = Cxx11RecordLayouts(count);
    // Has to be an ASSERT: the loop below indexes both tables with one counter, and a shorter one
    // would be read past its end.
    ASSERT_EQ(count, sizeof(library) / sizeof(library[0]));
    for (std::size_t i = 0; i < count; ++i)
    {
        SCOPED_TRACE(library[i].name);
        // Shows that both rows describe the same record before their numbers are compared. The
        // texts are compared because the two literals live in different translation units.
        EXPECT_STREQ(host[i].name, library[i].name);
        EXPECT_EQ(host[i].size, library[i].size);
        EXPECT_EQ(host[i].alignment, library[i].alignment);
    }
}

// Slot numbers are read from pointers to virtual members, which on the Itanium C++ ABI of
// x86 hold 1 + the slot's byte offset in the virtual table.
#if defined(__GXX_ABI_VERSION) && (defined(__x86_64__) || defined(__i386__))
#define KT_SLOTS_READABLE 1
#else
// The value is tested with an ordinary if inside the tests, so their slot lists are compiled on
// other targets too and only the comparison is skipped at run time.
#define KT_SLOTS_READABLE 0
#endif

namespace
{
// Pairs a slot number with a readable name, so that a failure in a long list tells which operation
// moved.
struct SSlot
{
    const char* name;
    long slot; // -1: not a virtual member
};

template <typename MemberPointer>
long SlotOf(MemberPointer member)
{
    // Receives the two words of the member pointer. Copying the bytes avoids reading the pointer
    // through an unrelated type; only the first word is used, as the second holds the adjustment
    // of this.
    std::uintptr_t words[2] = {0, 0};
    // Stops the build where the representation differs, since the copy below would otherwise
    // overrun or leave part of words unset.
    static_assert(sizeof(member) == sizeof(words), "a member function pointer is two words");
    std::memcpy(words, &member, sizeof(words));
    // The low bit tells the two kinds apart: a virtual member is stored as 1 + offset, and the
    // offset is a multiple of the pointer size, so the word is odd. A non-virtual member is stored
    // as its even address.
    if ((words[0] & 1u) == 0)
        return -1;
    // Example with 8-byte pointers: AddRef is stored as 17, and (17 - 1) / 8 = 2.
    return static_cast<long>((words[0] - 1) / sizeof(void*));
}

// Expects the members to occupy consecutive slots starting at first, in list order.
void ExpectConsecutiveSlots(const std::vector<SSlot>& slots, long first)
{
    // The expected number is first plus the position in the list, so with first = 4 the third
    // entry must sit in slot 6. A member that is no longer virtual yields -1 and fails too, as
    // expected slots start at 0 or above.
    for (std::size_t i = 0; i < slots.size(); ++i)
        EXPECT_EQ(slots[i].slot, first + static_cast<long>(i)) << slots[i].name;
}

// Adjacent string literals join into "owner::member" for the message. The member has to name a
// single function: with overloads SlotOf could not deduce its argument type. An inherited
// operation can be named through the derived interface and gives the slot it has in its base.
#define KT_SLOT(owner, member) SSlot{#owner "::" #member, SlotOf(&owner::member)}

// The four slots of IKtUnknown: destructor pair, AddRef, Release.
const long c_nUnknownSlots = 4;
// IKtDetectResult's last common slot is QueryAdditionData.
const long c_nResultSlots = 13;
} // namespace

TEST(SlotOrder, DeviceInterfaceChainKeepsItsTable)
{
    if (!KT_SLOTS_READABLE)
        GTEST_SKIP() << "slot numbers are read only on the Itanium C++ ABI of x86";
    // In table order, not by topic. An operation added to the interface belongs after the last
    // entry, in the table and here; put anywhere else it would shift the operations behind it for
    // hosts that are already built.
    const std::vector<SSlot> device = {
        KT_SLOT(IKtTavixDevice, GetDeviceType),
        KT_SLOT(IKtTavixDevice, GetDeviceInfo),
        KT_SLOT(IKtTavixDevice, Open),
        KT_SLOT(IKtTavixDevice, Close),
        KT_SLOT(IKtTavixDevice, IsOpen),
        KT_SLOT(IKtTavixDevice, Uninstall),
        KT_SLOT(IKtTavixDevice, SetNotify),
        KT_SLOT(IKtTavixDevice, RegisterListener),
        KT_SLOT(IKtTavixDevice, GetDeviceCap),
        KT_SLOT(IKtTavixDevice, GetResolution),
        KT_SLOT(IKtTavixDevice, LockDevice),
        KT_SLOT(IKtTavixDevice, UnLockDevice),
        KT_SLOT(IKtTavixDevice, ReadData),
        KT_SLOT(IKtTavixDevice, WriteData),
        KT_SLOT(IKtTavixDevice, ReadCustomData),
        KT_SLOT(IKtTavixDevice, WriteCustomData),
        KT_SLOT(IKtTavixDevice, QueryAlgoDataRange),
        KT_SLOT(IKtTavixDevice, GetVersion),
        KT_SLOT(IKtTavixDevice, EnableDenoise),
        KT_SLOT(IKtTavixDevice, IsEnableDenoise),
        KT_SLOT(IKtTavixDevice, SetExpose),
        KT_SLOT(IKtTavixDevice, GetExpose),
        KT_SLOT(IKtTavixDevice, SetDetectROI),
        KT_SLOT(IKtTavixDevice, GetDetectROI),
        KT_SLOT(IKtTavixDevice, SetCameraGain),
        KT_SLOT(IKtTavixDevice, GetCameraGain),
        KT_SLOT(IKtTavixDevice, GetImage),
        KT_SLOT(IKtTavixDevice, GetCoreEye),
        KT_SLOT(IKtTavixDevice, SetFrameRate),
        KT_SLOT(IKtTavixDevice, GetFrameRate),
        KT_SLOT(IKtTavixDevice, GetQMatrix),
        KT_SLOT(IKtTavixDevice, SetQMatrix),
        KT_SLOT(IKtTavixDevice, ChangeEtherInfo),
        KT_SLOT(IKtTavixDevice, WriteSerialNum),
        KT_SLOT(IKtTavixDevice, WriteDeviceID),
        KT_SLOT(IKtTavixDevice, WriteMACAddress),
        KT_SLOT(IKtTavixDevice, CheckOnline),
        KT_SLOT(IKtTavixDevice, Reconnect),
        KT_SLOT(IKtTavixDevice, ExecuteCmd),
        KT_SLOT(IKtTavixDevice, RequestData),
        KT_SLOT(IKtTavixDevice, IsReady),
        KT_SLOT(IKtTavixDevice, Detect),
        KT_SLOT(IKtTavixDevice, DetectLaser),
        KT_SLOT(IKtTavixDevice, SetTransImageQuality),
        KT_SLOT(IKtTavixDevice, GetTransImageQuality),
        KT_SLOT(IKtTavixDevice, GetSystemStatus),
        KT_SLOT(IKtTavixDevice, SetDebugCode),
        KT_SLOT(IKtTavixDevice, SetLogType),
        KT_SLOT(IKtTavixDevice, GetRebarResult),
        KT_SLOT(IKtTavixDevice, SwitchDetectType),
        KT_SLOT(IKtTavixDevice, EnableAWB),
        KT_SLOT(IKtTavixDevice, IsEnableAWB),
        KT_SLOT(IKtTavixDevice, EnableAcc),
        KT_SLOT(IKtTavixDevice, EnableDynamicROI),
        KT_SLOT(IKtTavixDevice, EnableTransPicMode),
        KT_SLOT(IKtTavixDevice, IsEnableTransPicMode),
        KT_SLOT(IKtTavixDevice, StartCapture),
        KT_SLOT(IKtTavixDevice, GetCaptureImage),
        KT_SLOT(IKtTavixDevice, StopCapture),
        KT_SLOT(IKtTavixDevice, StartDetect),
        KT_SLOT(IKtTavixDevice, GetAutoDetectResult),
        KT_SLOT(IKtTavixDevice, StopDetect),
        KT_SLOT(IKtTavixDevice, IsAutoDetecting),
        KT_SLOT(IKtTavixDevice, PreAutoDetect),
        KT_SLOT(IKtTavixDevice, BeginGetAutoDetect),
        KT_SLOT(IKtTavixDevice, GetAutoDetectBlock),
        KT_SLOT(IKtTavixDevice, EndGetAutoDetect),
        KT_SLOT(IKtTavixDevice, SetTriggerMode),
        KT_SLOT(IKtTavixDevice, GetTriggerMode),
        KT_SLOT(IKtTavixDevice, Set3DModelDetectDistance),
        KT_SLOT(IKtTavixDevice, Set3DModelThres),
        KT_SLOT(IKtTavixDevice, Set3DModelMinSide),
        KT_SLOT(IKtTavixDevice, Set3DModelData),
        KT_SLOT(IKtTavixDevice, SetDetectMode),
        KT_SLOT(IKtTavixDevice, SetDetectThres),
        KT_SLOT(IKtTavixDevice, GetDetectThres),
        KT_SLOT(IKtTavixDevice, EnableEyeROI),
        KT_SLOT(IKtTavixDevice, IsEnableEyeROI),
        KT_SLOT(IKtTavixDevice, EnableEdgeImage),
        KT_SLOT(IKtTavixDevice, IsEnableEdgeImage),
        KT_SLOT(IKtTavixDevice, SetExposeThres),
        KT_SLOT(IKtTavixDevice, GetExposeThres),
        KT_SLOT(IKtTavixDevice, ConfigEyeNetWork),
        KT_SLOT(IKtTavixDevice, GetConfigEyeNetWork),
        KT_SLOT(IKtTavixDevice, SetNetWorkAdapter),
        KT_SLOT(IKtTavixDevice, GetNetWorkAdapter),
        KT_SLOT(IKtTavixDevice, ConfigThridNetWorkInfo),
        KT_SLOT(IKtTavixDevice, GetConfigThridNetWorkInfo),
        KT_SLOT(IKtTavixDevice, ConfigWifiInfo),
        KT_SLOT(IKtTavixDevice, GetConfigWifiInfo),
        KT_SLOT(IKtTavixDevice, RenameDeviceName),
        KT_SLOT(IKtTavixDevice, EnableEnhancedDetection),
        KT_SLOT(IKtTavixDevice, IsEnableEnhancedDetection),
        KT_SLOT(IKtTavixDevice, EnableLowLevelLaserDetect),
        KT_SLOT(IKtTavixDevice, IsEnableLowLevelLaserDetect),
        KT_SLOT(IKtTavixDevice, SetGap),
        KT_SLOT(IKtTavixDevice, GetGap),
        KT_SLOT(IKtTavixDevice, EnableFlashLight),
        KT_SLOT(IKtTavixDevice, SetCallBack),
        KT_SLOT(IKtTavixDevice, SetRobotCalibParam),
        KT_SLOT(IKtTavixDevice, GetRobotCalibParam),
        KT_SLOT(IKtTavixDevice, SetLaserDetectMode),
        KT_SLOT(IKtTavixDevice, SetDetectObjectCount),
        KT_SLOT(IKtTavixDevice, GetFixDisparity),
    };
    // Guards the list itself: an entry dropped from its end would leave the rest consecutive and
    // go unnoticed. With 104 operations from slot 4 on, the last one sits in slot 107.
    ASSERT_EQ(device.size(), 104u);
    // Slots 0 and 1 belong to the destructor pair, so AddRef is 2 and Release 3. Together they
    // justify the 4 used as the start of the derived interfaces.
    EXPECT_EQ(SlotOf(&IKtUnknown::AddRef), 2);
    EXPECT_EQ(SlotOf(&IKtUnknown::Release), 3);
    ExpectConsecutiveSlots(device, c_nUnknownSlots);
}

TEST(SlotOrder, CallbacksAndRecordsStartAtTheirFirstOperation)
{
    if (!KT_SLOTS_READABLE)
        GTEST_SKIP() << "slot numbers are read only on the Itanium C++ ABI of x86";
    // OnNotify follows the four IKtUnknown slots because the notify interface is a component; the
    // callbacks below have no such base and start at 0.
    ExpectConsecutiveSlots({KT_SLOT(IKtDeviceNotify, OnNotify)}, c_nUnknownSlots);
    ExpectConsecutiveSlots({KT_SLOT(IKtTavixDeviceCallBack, OnDeviceData)}, 0);
    // The table order is begin, end, error, block. An implementation with the same signatures in
    // another order would receive the wrong events, so the order counts as much as the start.
    ExpectConsecutiveSlots({KT_SLOT(IKtEyeDeviceDataCallBack, OnAutoDetectBegin),
                            KT_SLOT(IKtEyeDeviceDataCallBack, OnAutoDetectEnd),
                            KT_SLOT(IKtEyeDeviceDataCallBack, OnAutoDetectError),
                            KT_SLOT(IKtEyeDeviceDataCallBack, OnAutoDetectBlock)},
                           0);
    ExpectConsecutiveSlots({KT_SLOT(IKtTavixDataExInterface, ReadAlgoInfo),
                            KT_SLOT(IKtTavixDataExInterface, ReadAlgoData),
                            KT_SLOT(IKtTavixDataExInterface, WriteMultiEyeData),
                            KT_SLOT(IKtTavixDataExInterface, ReadMultiEyeData)},
                           0);
    // The assignment operator is virtual and comes first, the comparison second.
    ExpectConsecutiveSlots({KT_SLOT(SKtCommand, operator=), KT_SLOT(SKtCommand, operator==)}, 0);
    ExpectConsecutiveSlots({KT_SLOT(SKtLaserResultAfterProcParam, operator==)}, 0);
    ExpectConsecutiveSlots({KT_SLOT(IKtDetectFactory, CreateDetectObj), KT_SLOT(IKtDetectFactory, CreateDetectResult),
                            KT_SLOT(IKtDetectFactory, CreateDetectLaserBlock)},
                           c_nUnknownSlots);
}

TEST(SlotOrder, ResultInterfacesAppendAfterTheCommonSlots)
{
    if (!KT_SLOTS_READABLE)
        GTEST_SKIP() << "slot numbers are read only on the Itanium C++ ABI of x86";
    // Nine operations from slot 4 on fill slots 4 to 12, which is where the 13 of c_nResultSlots
    // comes from. An operation added to this common part would move the first slot of each result
    // interface listed below.
    ExpectConsecutiveSlots({KT_SLOT(IKtDetectResult, ClearResource), KT_SLOT(IKtDetectResult, SetParent),
                            KT_SLOT(IKtDetectResult, GetType), KT_SLOT(IKtDetectResult, GetSurface),
                            KT_SLOT(IKtDetectResult, GetTimeStamp), KT_SLOT(IKtDetectResult, GetFrameIndex),
                            KT_SLOT(IKtDetectResult, GetDesc), KT_SLOT(IKtDetectResult, IsFinish),
                            KT_SLOT(IKtDetectResult, QueryAdditionData)},
                           c_nUnknownSlots);

    struct SResultInterface
    {
        const char* name;
        // Slot of GetType as seen through the derived interface. It equals the common one as long
        // as the derived interface inherits or overrides GetType; a changed signature would open a
        // new slot instead.
        long typeSlot;
        // The operations that the interface adds to the common ones, in table order.
        std::vector<SSlot> added;
    };
    // The interfaces here start their own operations at the same slot, 13, so the same number
    // means a different operation in each of them. A caller therefore has to know the result type
    // before it uses one.
    const std::vector<SResultInterface> interfaces = {
        {"circle",
         SlotOf(&IKtDetectCircleResult::GetType),
         {KT_SLOT(IKtDetectCircleResult, GetCircleResultCnt), KT_SLOT(IKtDetectCircleResult, GetCircle3DResult),
          KT_SLOT(IKtDetectCircleResult, GetCircle2DResult)}},
        {"line",
         SlotOf(&IKtDetectLineResult::GetType),
         {KT_SLOT(IKtDetectLineResult, Get3DResult), KT_SLOT(IKtDetectLineResult, Get2DResult)}},
        {"rectangle",
         SlotOf(&IKtDetectRectResult::GetType),
         {KT_SLOT(IKtDetectRectResult, Get3DResult), KT_SLOT(IKtDetectRectResult, Get2DResult)}},
        {"triangle",
         SlotOf(&IKtDetectTriangleResult::GetType),
         {KT_SLOT(IKtDetectTriangleResult, Get3DResult), KT_SLOT(IKtDetectTriangleResult, Get2DResult)}},
        {"workpiece slot",
         SlotOf(&IKtDetectWorkPieceSlotResult::GetType),
         {KT_SLOT(IKtDetectWorkPieceSlotResult, Get3DLineResult), KT_SLOT(IKtDetectWorkPieceSlotResult, Get2DLineResult),
          KT_SLOT(IKtDetectWorkPieceSlotResult, Get3DConnerPointResult),
          KT_SLOT(IKtDetectWorkPieceSlotResult, Get2DConnerPointResult)}},
        {"infrared mark",
         SlotOf(&IKtDetectInfraredMarkResult::GetType),
         {KT_SLOT(IKtDetectInfraredMarkResult, GetMarkPos), KT_SLOT(IKtDetectInfraredMarkResult, SaveFile)}},
        {"cow nipple",
         SlotOf(&IKtDetectCowNippleResult::GetType),
         {KT_SLOT(IKtDetectCowNippleResult, Get3DResult), KT_SLOT(IKtDetectCowNippleResult, Get2DResult)}},
        {"asparagus",
         SlotOf(&IKtDetectAsparagusResult::GetType),
         {KT_SLOT(IKtDetectAsparagusResult, GetObjectPos), KT_SLOT(IKtDetectAsparagusResult, GetObjectLength)}},
        {"red dates",
         SlotOf(&IKtDetectRedResult::GetType),
         {KT_SLOT(IKtDetectRedResult, GetRedDatesAcreage), KT_SLOT(IKtDetectRedResult, GetRedDateSize),
          KT_SLOT(IKtDetectRedResult, GetRedDateObjBox)}},
        {"3D object",
         SlotOf(&IKtDetect3DObjectResult::GetType),
         {KT_SLOT(IKtDetect3DObjectResult, Get3DObjectResultCnt), KT_SLOT(IKtDetect3DObjectResult, Get3DObjectType),
          KT_SLOT(IKtDetect3DObjectResult, Get3DObjectResult), KT_SLOT(IKtDetect3DObjectResult, Get2DObjectResult),
          KT_SLOT(IKtDetect3DObjectResult, Get3DObjectGrabPoint), KT_SLOT(IKtDetect3DObjectResult, Get3DLineResult),
          KT_SLOT(IKtDetect3DObjectResult, Get2DLineResult)}},
    };
    // Third of the common operations, so 4 + 2 = 6. It is the one a caller can use on a result
    // before knowing which interface it has.
    const long commonTypeSlot = SlotOf(&IKtDetectResult::GetType);
    for (const SResultInterface& result : interfaces)
    {
        SCOPED_TRACE(result.name);
        EXPECT_EQ(result.typeSlot, commonTypeSlot);
        ExpectConsecutiveSlots(result.added, c_nResultSlots);
    }
}

TEST(SlotOrder, DetectObjectsAppendToTheirBase)
{
    if (!KT_SLOTS_READABLE)
        GTEST_SKIP() << "slot numbers are read only on the Itanium C++ ABI of x86";
    // Nine operations of IKtDetect and then four of IKtDetectShape, checked as one run from 4 to
    // 16 to show that the shape interface continues the table of its base.
    ExpectConsecutiveSlots({KT_SLOT(IKtDetect, GetDetectType), KT_SLOT(IKtDetect, GetResolution),
                            KT_SLOT(IKtDetect, Detect), KT_SLOT(IKtDetect, EnableAutoDetect),
                            KT_SLOT(IKtDetect, IsAutoDetecting), KT_SLOT(IKtDetect, GetDetectResult),
                            KT_SLOT(IKtDetect, RegisterResultSink), KT_SLOT(IKtDetect, UnRegisterResultSink),
                            KT_SLOT(IKtDetect, QueryAlgo), KT_SLOT(IKtDetectShape, SetDetectDistance),
                            KT_SLOT(IKtDetectShape, GetDetectDistance), KT_SLOT(IKtDetectShape, SetCheckShapeCount),
                            KT_SLOT(IKtDetectShape, GetCheckShapeCount)},
                           c_nUnknownSlots);
    // 4 + 9 = 13 is the first slot free for an interface derived directly from IKtDetect, and 13 +
    // 4 = 17 the first behind IKtDetectShape. The literals have to follow if either interface
    // grows.
    const long afterDetect = c_nUnknownSlots + 9;
    const long afterShape = afterDetect + 4;
    // Starts at 17, so the rectangle interface is built on the shape interface and adds slots 17
    // and 18; the triangle one does the same.
    ExpectConsecutiveSlots({KT_SLOT(IKtDetectRect, SetDetectRectParam), KT_SLOT(IKtDetectRect, GetDetectRectParam)},
                           afterShape);
    ExpectConsecutiveSlots({KT_SLOT(IKtDetectTriangle, SetDetectTriangleParam),
                            KT_SLOT(IKtDetectTriangle, GetDetectTriangleParam)},
                           afterShape);
    // Also behind the shape operations, with four of its own in slots 17 to 20.
    ExpectConsecutiveSlots({KT_SLOT(IKtDetectWorkPieceSlot, SetCatchDirect), KT_SLOT(IKtDetectWorkPieceSlot, GetCatchDirect),
                            KT_SLOT(IKtDetectWorkPieceSlot, SendWorkpieceStandardFile),
                            KT_SLOT(IKtDetectWorkPieceSlot, SendMachineDataFile)},
                           afterShape);
    // Starts at 13, not 17: this interface and the two below extend IKtDetect directly and have
    // none of the shape operations. Giving them the shape base would move their own slots by four.
    ExpectConsecutiveSlots({KT_SLOT(IKtDetectCowNipple, SetDetectCowNippleParam),
                            KT_SLOT(IKtDetectCowNipple, GetDetectCowNippleParam)},
                           afterDetect);
    ExpectConsecutiveSlots({KT_SLOT(IKtDetectRedDates, SetTargetWidth)}, afterDetect);
    ExpectConsecutiveSlots({KT_SLOT(IKtDetectAsparagus, SetTargetWidth)}, afterDetect);

    const long commonTypeSlot = SlotOf(&IKtDetect::GetDetectType);
    // GetDetectType has to be reachable in the same slot, 4, through the derived interfaces, so
    // that code holding only an IKtDetect pointer gets the right answer from any object in this
    // list.
    for (long slot : {SlotOf(&IKtDetectLine::GetDetectType), SlotOf(&IKtDetectRect::GetDetectType),
                      SlotOf(&IKtDetectTriangle::GetDetectType), SlotOf(&IKtDetectWorkPieceSlot::GetDetectType),
                      SlotOf(&IKtDetectCowNipple::GetDetectType), SlotOf(&IKtDetectRedDates::GetDetectType),
                      SlotOf(&IKtDetectAsparagus::GetDetectType)})
        EXPECT_EQ(slot, commonTypeSlot);
}

TEST(SlotOrder, DataBlockAndPoolInterfacesKeepTheirTables)
{
    if (!KT_SLOTS_READABLE)
        GTEST_SKIP() << "slot numbers are read only on the Itanium C++ ABI of x86";
    // Lock and unlock are the two operations behind the IKtUnknown part, in slots 4 and 5.
    ExpectConsecutiveSlots({KT_SLOT(IKtTavixResultDataMemBlock, LockMemory),
                            KT_SLOT(IKtTavixResultDataMemBlock, UnLockMemory)},
                           c_nUnknownSlots);
    ExpectConsecutiveSlots({KT_SLOT(IKtPoolUnknown, RecoveryResource)}, c_nUnknownSlots);
    // Read through the pool element on purpose: its Release has to stay in the slot inherited from
    // IKtUnknown, or a caller with a plain IKtUnknown pointer would reach a different function.
    EXPECT_EQ(SlotOf(&IKtPoolElement::Release), 3);
    // ClearResource and SetParent take slots 4 and 5, the same places that the two names have at
    // the start of IKtDetectResult.
    ExpectConsecutiveSlots({KT_SLOT(IKtPoolElement, ClearResource), KT_SLOT(IKtPoolElement, SetParent)},
                           c_nUnknownSlots);
}

TEST(SlotOrder, LaserInterfacesKeepTheirTables)
{
    if (!KT_SLOTS_READABLE)
        GTEST_SKIP() << "slot numbers are read only on the Itanium C++ ABI of x86";
    // This block interface does not share the common result part, although some names recur:
    // GetFrameIndex is in slot 6 here and in slot 9 of IKtDetectResult. A pointer to one must not
    // be used as the other. The 26 operations fill slots 4 to 29.
    ExpectConsecutiveSlots(
        {
            KT_SLOT(IKtLaserEyeResultBlock, QuerySurface),
            KT_SLOT(IKtLaserEyeResultBlock, QueryColorSurface),
            KT_SLOT(IKtLaserEyeResultBlock, GetFrameIndex),
            KT_SLOT(IKtLaserEyeResultBlock, GetTimeStamp),
            KT_SLOT(IKtLaserEyeResultBlock, ProcessData),
            KT_SLOT(IKtLaserEyeResultBlock, GetOriTimeStamp),
            KT_SLOT(IKtLaserEyeResultBlock, GetOriFrameIndex),
            KT_SLOT(IKtLaserEyeResultBlock, GetEncodeNo),
            KT_SLOT(IKtLaserEyeResultBlock, GetSwingAngle),
            KT_SLOT(IKtLaserEyeResultBlock, SetEndOnceScan),
            KT_SLOT(IKtLaserEyeResultBlock, IsEndOnceScan),
            KT_SLOT(IKtLaserEyeResultBlock, IsEndAngle),
            KT_SLOT(IKtLaserEyeResultBlock, GetXOffset),
            KT_SLOT(IKtLaserEyeResultBlock, Get3DResult),
            KT_SLOT(IKtLaserEyeResultBlock, Get2DResult),
            KT_SLOT(IKtLaserEyeResultBlock, GetResult),
            KT_SLOT(IKtLaserEyeResultBlock, IsValidFrameIndex),
            KT_SLOT(IKtLaserEyeResultBlock, QuerySaveDataTotleSize),
            KT_SLOT(IKtLaserEyeResultBlock, SaveData),
            KT_SLOT(IKtLaserEyeResultBlock, GetOriPointCount),
            KT_SLOT(IKtLaserEyeResultBlock, GetVolume),
            KT_SLOT(IKtLaserEyeResultBlock, GetBlockID),
            KT_SLOT(IKtLaserEyeResultBlock, IsLastLine),
            KT_SLOT(IKtLaserEyeResultBlock, SetAdditionData),
            KT_SLOT(IKtLaserEyeResultBlock, QueryAdditionData),
            KT_SLOT(IKtLaserEyeResultBlock, Dump),
        },
        c_nUnknownSlots);

    const long commonTypeSlot = SlotOf(&IKtDetectResult::GetType);
    // Unlike the block above, the laser result does extend the common part, so GetType is expected
    // in slot 6 as for the other results.
    EXPECT_EQ(SlotOf(&IKtDetectLaserResult::GetType), commonTypeSlot);
    // Ten operations behind the common ones, in slots 13 to 22. Get3DResult sits in slot 15 here
    // but in slot 13 of the line result, so the shared name does not mean a shared place.
    ExpectConsecutiveSlots(
        {
            KT_SLOT(IKtDetectLaserResult, ProcessResult),
            KT_SLOT(IKtDetectLaserResult, QueryColorSurface),
            KT_SLOT(IKtDetectLaserResult, Get3DResult),
            KT_SLOT(IKtDetectLaserResult, Get2DResult),
            KT_SLOT(IKtDetectLaserResult, GetOffsetValue),
            KT_SLOT(IKtDetectLaserResult, GetEncodeNo),
            KT_SLOT(IKtDetectLaserResult, GetSwingAngle),
            KT_SLOT(IKtDetectLaserResult, IsEndOnceScan),
            KT_SLOT(IKtDetectLaserResult, ClearSourceData),
            KT_SLOT(IKtDetectLaserResult, Dump),
        },
        c_nResultSlots);
    // The debug interface has no IKtUnknown part, so its two operations start at 0. It offers no
    // AddRef or Release of its own, which means that a pointer to it cannot keep an object alive.
    ExpectConsecutiveSlots({KT_SLOT(IKtDetectResultDebug, QuerySaveDataTotleSize), KT_SLOT(IKtDetectResultDebug, SaveData)},
                           0);

    EXPECT_EQ(SlotOf(&IKtDetectLaserObjectResult::GetType), commonTypeSlot);
    // Three operations in slots 13 to 15; PushLaserResult, the one that takes results in, comes
    // before the one that reads the lines.
    ExpectConsecutiveSlots({KT_SLOT(IKtDetectLaserObjectResult, PushLaserResult),
                            KT_SLOT(IKtDetectLaserObjectResult, Get3DLaserLineResult),
                            KT_SLOT(IKtDetectLaserObjectResult, setGroundHeight)},
                           c_nResultSlots);
    EXPECT_EQ(SlotOf(&IKtDetectLaserPeakValleyResult::GetType), commonTypeSlot);
    // The 3D pair comes before the 2D pair, and in each pair the peak before the valley: slots 13
    // to 16. Grouping by peak and valley instead would swap slots 14 and 15.
    ExpectConsecutiveSlots({KT_SLOT(IKtDetectLaserPeakValleyResult, Get3DPeakResult),
                            KT_SLOT(IKtDetectLaserPeakValleyResult, Get3DValleyResult),
                            KT_SLOT(IKtDetectLaserPeakValleyResult, Get2DPeakResult),
                            KT_SLOT(IKtDetectLaserPeakValleyResult, Get2DValleyResult)},
                           c_nResultSlots);
}
