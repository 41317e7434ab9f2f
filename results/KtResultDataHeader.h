// The optional prefix of every result payload: a header word whose top byte is non-zero,
// followed by the sensor's raw time stamp and frame index when its low 24 bits are 0.
#ifndef KT_RESULT_DATA_HEADER_H
#define KT_RESULT_DATA_HEADER_H

#include "framework/KtByteReader.h"

struct SKtResultDataHeader
{
    unsigned int size;          // 0, 4 or 12 bytes before the result body
    bool hasTime;               // the two time words are present
    unsigned int rawTimeStamp;  // the sensor's own time counter, when hasTime
    unsigned int rawFrameIndex; // the sensor's own frame counter, when hasTime
};

namespace KtResultDataHeader
{
// Reads the prefix at the reader's position into header and leaves the reader at the body.
// False, with the reader unmoved, when the first word or the announced time words are
// not all present.
bool Read(CKtByteReader& reader, SKtResultDataHeader& header);
// Skips the prefix; false (reader unmoved) as for Read.
bool Skip(CKtByteReader& reader);
// Skips the prefix; when the data is shorter than the prefix it announces, moves the reader
// to the end (there is no body).
void SkipOrEnd(CKtByteReader& reader);
}

#endif
