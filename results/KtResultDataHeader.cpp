/*
 * Recognises the optional prefix of a result body by the value of its first word and moves the
 * reader past it.
 */
#include "results/KtResultDataHeader.h"

namespace
{
const unsigned int kLargestBodyWord = 0x00FFFFFF; // a larger first word is a header word
const unsigned int kHeaderWordBytes = 4;
const unsigned int kHeaderWithTimeBytes = 12;
}

bool KtResultDataHeader::Read(CKtByteReader& reader, SKtResultDataHeader& header)
{
    unsigned int word = 0;
    if (!reader.PeekAt(reader.Position(), word))
        return false;
    header.size = 0;
    header.hasTime = false;
    header.rawTimeStamp = 0;
    header.rawFrameIndex = 0;
    // The word was only peeked at, so a body starting with a count of 2 keeps that count.
    if (word <= kLargestBodyWord)
        return true;
    // 0x01000005 is a 4-byte header; 0x01000000 also announces the time words, 12 bytes in all.
    if ((word & kLargestBodyWord) != 0)
    {
        header.size = kHeaderWordBytes;
        return reader.Skip(kHeaderWordBytes);
    }
    // Tested before the first move, so that failure leaves the reader in place.
    if (!reader.Has(kHeaderWithTimeBytes))
        return false;
    reader.Skip(kHeaderWordBytes);
    reader.Read(header.rawTimeStamp);
    reader.Read(header.rawFrameIndex);
    header.size = kHeaderWithTimeBytes;
    header.hasTime = true;
    return true;
}

bool KtResultDataHeader::Skip(CKtByteReader& reader)
{
    SKtResultDataHeader header;
    return Read(reader, header);
}

void KtResultDataHeader::SkipOrEnd(CKtByteReader& reader)
{
    if (!Skip(reader))
        reader.Skip(reader.Remaining());
}
