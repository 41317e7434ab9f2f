/*
 * Gathers consecutive laser lines into one object and hands them out as an array of line records.
 * PushLaserResult classes a line as ground or object through _CheckLaserLine, and m_inObject
 * remembers the class of the last one. An object is complete once a ground line follows its object
 * lines; Get3DLaserLineResult returns null in other states, so read the object before the next
 * push, which starts a new list. Set the ground height before pushing, because lines already taken
 * are not judged again.
 */
#include "results/KtDetectLaserObjectResult.h"

#include "KtResultCodes.h"

namespace
{
// An object needs its two bracketing ground lines and at least three lines of its own.
const size_t kMinObjectLines = 5;
}

CKtDetectLaserObjectResult::CKtDetectLaserObjectResult()
    : m_timeStamp(0), m_valid(true), m_inObject(false), m_groundHeight(0.0)
{
}

CKtDetectLaserObjectResult::~CKtDetectLaserObjectResult()
{
    ClearResource();
}

void CKtDetectLaserObjectResult::ClearResource()
{
    KtSafeRelease(m_lines);
    m_timeStamp = 0;
    // A recycled result starts as a new one does.
    m_valid = true;
    m_inObject = false;
}

int CKtDetectLaserObjectResult::_CheckLaserLine(IKtDetectLaserResult* line, double groundHeight)
{
    if (!line)
        return -1;
    int count = 0;
    const SKtNL3DPosition* points = line->Get3DResult(eData3DPosition, count);
    for (int i = 0; points && i < count; ++i)
    {
        // One point strictly above is enough. With a ground height of 10.0, a point at z 10.0
        // still counts as ground.
        if (points[i].point.z > groundHeight)
            return 0;
    }
    return -1;
}

int CKtDetectLaserObjectResult::PushLaserResult(IKtDetectLaserResult* line)
{
    int count = 0;
    if (line)
        line->Get3DResult(eData3DPosition, count);
    if (count == 0)
    {
        // A null line or one without points breaks the sequence, so the lines gathered so far are
        // dropped, even in the middle of an object.
        ClearResource();
        return KT_OK;
    }
    const bool objectLine = _CheckLaserLine(line, m_groundHeight) == 0;
    if (!m_inObject)
    {
        // After a ground line a new start: ground lines replace each other, and an object
        // keeps the ground line just before it as its first line.
        IKtDetectLaserResult* groundBefore = (objectLine && !m_lines.empty()) ? m_lines.back() : nullptr;
        // ClearResource gives up the list's reference. This extra one keeps the line alive across
        // that call and then belongs to the list again.
        KtSafeAddRef(groundBefore);
        ClearResource();
        if (groundBefore)
            m_lines.push_back(groundBefore);
    }
    // Ground lines G1 and G2, object lines O1 to O3 and ground line G3 leave G2, O1, O2, O3, G3:
    // five lines, which just meets kMinObjectLines.
    m_inObject = objectLine;
    if (m_lines.size() < kMaxLines)
    {
        line->AddRef();
        m_lines.push_back(line);
    }
    return KT_OK;
}

SKtNL3DLaserLine* CKtDetectLaserObjectResult::Get3DLaserLineResult(int& count)
{
    if (m_lines.empty() || m_inObject || m_lines.size() < kMinObjectLines)
        return nullptr;
    m_lineInfos.resize(m_lines.size());
    for (size_t i = 0; i < m_lines.size(); ++i)
    {
        SKtNL3DLaserLine& info = m_lineInfos[i];
        // The points are not copied; they stay in the line's own memory and are usable only while
        // m_lines holds that line.
        info.points = m_lines[i]->Get3DResult(eData3DPosition, info.pointCount);
        info.timeStamp = m_lines[i]->GetTimeStamp();
    }
    count = static_cast<int>(m_lines.size());
    return m_lineInfos.data();
}

void CKtDetectLaserObjectResult::setGroundHeight(double height) { m_groundHeight = height; }
bool CKtDetectLaserObjectResult::GetSurface(IKtSurface**, IKtSurface**) { return false; }
unsigned long long CKtDetectLaserObjectResult::GetTimeStamp() { return m_timeStamp; }
unsigned long long CKtDetectLaserObjectResult::GetFrameIndex() { return 0; }

void CKtDetectLaserObjectResult::GetDesc(char* text)
{
    if (text)
        _ktstrcpy(text, 256, "LaserObject");
}

void CKtDetectLaserObjectResult::SetTimeStamp(unsigned int timeStamp) { m_timeStamp = timeStamp; }
void CKtDetectLaserObjectResult::ValidResult(bool valid) { m_valid = valid; }
bool CKtDetectLaserObjectResult::IsValidResult() { return m_valid; }
