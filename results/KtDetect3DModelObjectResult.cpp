/*
 * Decodes one byte block into reusable object records, two parallel line lists and an image.
 * SetResultData moves a single reader through the block in wire order: header, the 3D part of each
 * object, the 2D parts, the line list, then the image from what is left, so each step relies on
 * the one before having consumed exactly its own bytes. m_objectCount, not the size of m_objects,
 * says how many records belong to the current result, and the per-object getters check against it
 * through _At. The pointers those getters return lead into m_objects, so a later fill can
 * overwrite or move what they point to.
 */
#include "results/KtDetect3DModelObjectResult.h"

#include "KtResultCodes.h"
#include "results/KtDataParseUtils.h"
#include "results/KtResultImages.h"
#include "results/KtResultVectors.h"

namespace
{
// Five 32-bit words: three unread ones, then the line offset at byte 12 and the object count at
// byte 16.
const unsigned int kHeaderBytes = 20;
const unsigned int kUnreadHeaderWords = 3;
// An object with nothing in it still takes the 8-byte prefix and four counts (grab points, points,
// lines, faces): 8 + 4 * 4 = 24.
const unsigned int kMinObject3DBytes = 24;
const unsigned int kObject3DPrefixBytes = 8;
const unsigned int kPoint3DBytes = 24;
const unsigned int kPointPairBytes = 32;

// A count and that many fixed-size records; false when they are not all there.
template <typename T>
bool ReadArray(CKtByteReader& reader, std::vector<T>& out)
{
    unsigned int count = 0;
    // The count is checked against the bytes left before the resize, so a corrupt count fails here
    // instead of causing a huge allocation.
    if (!reader.Read(count) || !reader.HasRecords(count, sizeof(T)))
        return false;
    out.resize(count);
    // The bytes go straight into the elements, so T must be trivially copyable and laid out
    // exactly as on the wire.
    return reader.ReadBytes(out.data(), static_cast<uint64_t>(count) * sizeof(T));
}

// A count of faces, each a count K and K values.
bool ReadPanels(CKtByteReader& reader, std::vector<SKt3DObjectPanelInfo>& panels)
{
    unsigned int count = 0;
    // A face takes at least its own 4-byte count, which bounds the number of faces: with 40 bytes
    // left, a count of 11 is refused.
    if (!reader.Read(count) || !reader.HasRecords(count, sizeof(unsigned int)))
        return false;
    panels.resize(count);
    for (SKt3DObjectPanelInfo& panel : panels)
    {
        // On failure the faces not reached yet may still hold values of an earlier fill, so the
        // caller must hide or clear them.
        if (!ReadArray(reader, panel.values))
            return false;
    }
    return true;
}

int Truncated(const double& value)
{
    return KtMatrixUtils::TruncToInt(value);
}

// Empties a reused record's values, keeping the capacity of its vectors. Its faces are left
// for the next read, which sizes them (dropping face records would drop their capacity).
void Reset(SKt3DObjectInfo& object)
{
    object.objectType = 0;
    object.info3D.grabPoint = SKtNL3DPoint();
    object.info3D.points.clear();
    object.info3D.lines.clear();
    // _Read2D writes the box only when its presence word is set; without this an object lacking
    // one would show the box of an earlier fill.
    for (int& corner : object.info2D.box)
        corner = 0;
    object.info2D.leftPoints.clear();
    object.info2D.rightPoints.clear();
    object.info2D.lines.clear();
}
}

CKtDetect3DModelObjectResult::CKtDetect3DModelObjectResult() : CKtSingleImageResult("3DObject"), m_objectCount(0) {}

CKtDetect3DModelObjectResult::~CKtDetect3DModelObjectResult()
{
    ClearResource();
}

int CKtDetect3DModelObjectResult::SetResultData(unsigned char* data, unsigned int length, IKtSurfacePool* pool)
{
    if (!data || length < kHeaderBytes)
        return KT_E_RESULT_DATA_UNREADABLE;
    _Empty();
    CKtByteReader reader(data, length);
    unsigned int lineOffset = 0;
    unsigned int objectCount = 0;
    // The three calls need no check of their own, since the length test above guarantees all 20
    // header bytes.
    reader.Skip(kUnreadHeaderWords * sizeof(unsigned int));
    reader.Read(lineOffset);
    reader.Read(objectCount);
    // objectCount is not trusted up front: records are added one at a time, and a count that is
    // too large ends at the size check once the bytes run out.
    for (unsigned int i = 0; i < objectCount; ++i)
    {
        if (!reader.Has(kMinObject3DBytes))
            return KT_E_RESULT_DATA_UNREADABLE;
        // Grows only when every record kept from earlier fills is in use. After a fill of 5
        // objects, a fill of 6 adds one record and reuses five.
        if (m_objectCount == m_objects.size())
            m_objects.emplace_back();
        SKt3DObjectInfo& object = m_objects[m_objectCount];
        Reset(object);
        if (!_Read3D(reader, object.info3D))
            return KT_E_RESULT_DATA_UNREADABLE;
        // Counted only once its 3D part is complete, so a record cut short stays out of the
        // getters' reach.
        ++m_objectCount;
    }
    unsigned int count2D = 0;
    if (!reader.Read(count2D) || count2D > m_objectCount)
        return KT_E_RESULT_DATA_UNREADABLE;
    // Runs over all objects, not just the first count2D, because Reset leaves old 2D faces in
    // place and those of an object without a 2D record must go.
    for (size_t j = 0; j < m_objectCount; ++j)
    {
        // The index test must come first: past count2D the next bytes belong to the line list and
        // must not be read as a 2D record.
        if (j < count2D && _Read2D(reader, m_objects[j]))
            continue;
        // No 2D record, or one cut short: the object's 2D part is empty.
        SKt3DObject2DInfo& info = m_objects[j].info2D;
        info.leftPoints.clear();
        info.rightPoints.clear();
        info.lines.clear();
        info.panels.clear();
        if (j < count2D)
        {
            // Reset has already emptied the points and lines of the later objects, so only their
            // faces remain to be cleared before leaving early.
            for (size_t k = j + 1; k < m_objectCount; ++k)
                m_objects[k].info2D.panels.clear();
            return KT_E_RESULT_DATA_UNREADABLE;
        }
    }
    // Must come before the image, which takes every byte still unread.
    _ReadLines(reader, length, lineOffset);
    KtResultImages::DecodeRest(reader, pool, &m_surface);
    return KT_OK;
}

bool CKtDetect3DModelObjectResult::_Read3D(CKtByteReader& reader, SKt3DObject3DInfo& info)
{
    unsigned int grabCount = 0;
    if (!reader.Skip(kObject3DPrefixBytes) || !reader.Read(grabCount) ||
        !reader.HasRecords(grabCount, kPoint3DBytes))
        return false;
    // Only the first grab point is kept. PeekAt leaves the reader where it is, so the skip below
    // passes the whole list: 3 points make 72 bytes.
    if (grabCount > 0)
        reader.PeekAt(reader.Position(), info.grabPoint);
    reader.Skip(static_cast<uint64_t>(grabCount) * kPoint3DBytes);
    return ReadArray(reader, info.points) && ReadArray(reader, info.lines) && ReadPanels(reader, info.panels);
}

bool CKtDetect3DModelObjectResult::_Read2D(CKtByteReader& reader, SKt3DObjectInfo& object)
{
    unsigned int boxPresent = 0;
    if (!reader.Skip(sizeof(unsigned int)) || !reader.Read(object.objectType) || !reader.Read(boxPresent))
        return false;
    SKt3DObject2DInfo& info = object.info2D;
    // Without the flag the four doubles are absent from the wire, and the pair count follows
    // directly.
    if (boxPresent != 0)
    {
        double box[4];
        if (!reader.Read(box))
            return false;
        for (int i = 0; i < 4; ++i)
            info.box[i] = Truncated(box[i]);
    }
    unsigned int pairCount = 0;
    if (!reader.Read(pairCount) || !reader.HasRecords(pairCount, kPointPairBytes))
        return false;
    // Both lists get the same size, so index k names the two ends of one pair; on the wire a pair
    // is left x, left y, right x, right y.
    info.leftPoints.resize(pairCount);
    info.rightPoints.resize(pairCount);
    for (unsigned int k = 0; k < pairCount; ++k)
    {
        double pair[4] = {};
        reader.Read(pair);
        info.leftPoints[k].x = Truncated(pair[0]);
        info.leftPoints[k].y = Truncated(pair[1]);
        info.rightPoints[k].x = Truncated(pair[2]);
        info.rightPoints[k].y = Truncated(pair[3]);
    }
    return ReadArray(reader, info.lines) && ReadPanels(reader, info.panels);
}

void CKtDetect3DModelObjectResult::_ReadLines(CKtByteReader& reader, unsigned int length, unsigned int lineOffset)
{
    // The list starts here and ends where the header says the payload's lines end, never
    // before here nor past the payload.
    const uint64_t announced = lineOffset <= length ? length - lineOffset : 0;
    // With a length of 1000 and an offset of 300, 700 bytes are announced; if only 500 are left,
    // the list gets 500. An offset above the length gives an empty list.
    const uint64_t listBytes = announced < reader.Remaining() ? announced : reader.Remaining();
    const int consumed = KtDataParseUtils::ParseVectorData(reader.Current(), static_cast<unsigned int>(listBytes),
                                                           m_wireLines);
    // Nothing consumed: both line lists stay empty as _Empty left them, and the reader does not
    // move, so the image is decoded from this same position.
    if (consumed < 1)
        return;
    m_lines3D.resize(m_wireLines.size());
    m_lines2D.resize(m_wireLines.size());
    for (size_t i = 0; i < m_wireLines.size(); ++i)
        KtAlgoShapeRecords::Convert(m_wireLines[i], m_lines2D[i], m_lines3D[i]);
    // Advances by what the parser used, not by listBytes, so the image starts right after the last
    // byte parsed.
    reader.Skip(static_cast<uint64_t>(consumed));
}

void CKtDetect3DModelObjectResult::_Empty()
{
    // Resets the count instead of clearing m_objects, which would destroy the records and the
    // capacity of their inner vectors.
    m_objectCount = 0;
    m_lines3D.clear();
    m_lines2D.clear();
}

void CKtDetect3DModelObjectResult::ClearResource()
{
    KtSafeRelease(&m_surface);
    _Empty();
}

SKt3DObjectInfo* CKtDetect3DModelObjectResult::_At(int index)
{
    // Compares with m_objectCount because m_objects may also hold leftover records of a larger,
    // earlier fill.
    if (index < 0 || static_cast<size_t>(index) >= m_objectCount)
        return nullptr;
    return &m_objects[static_cast<size_t>(index)];
}

int CKtDetect3DModelObjectResult::Get3DObjectResultCnt() { return static_cast<int>(m_objectCount); }

unsigned int CKtDetect3DModelObjectResult::Get3DObjectType(int index)
{
    const SKt3DObjectInfo* object = _At(index);
    // All bits set means a bad index; an object that merely has no 2D record reports 0, the value
    // set by Reset.
    return object ? object->objectType : 0xFFFFFFFFu;
}

SKt3DObject3DInfo* CKtDetect3DModelObjectResult::Get3DObjectResult(int index)
{
    SKt3DObjectInfo* object = _At(index);
    return object ? &object->info3D : nullptr;
}

SKt3DObject2DInfo* CKtDetect3DModelObjectResult::Get2DObjectResult(int index)
{
    SKt3DObjectInfo* object = _At(index);
    return object ? &object->info2D : nullptr;
}

SKtNL3DPoint* CKtDetect3DModelObjectResult::Get3DObjectGrabPoint(int index)
{
    SKt3DObjectInfo* object = _At(index);
    return object ? &object->info3D.grabPoint : nullptr;
}

SKtNL3DLineResult* CKtDetect3DModelObjectResult::Get3DLineResult(int& count) { return KtFirstRecord(m_lines3D, count); }
SKtNL2DLineResult* CKtDetect3DModelObjectResult::Get2DLineResult(int& count) { return KtFirstRecord(m_lines2D, count); }
