// The offline laser data replay, a diagnostic: the raw time stamps of a laser data text
// file go through a stream time line of clock variant 0, whose warnings are its output.
#include <cstdio>
#include <cstring>

#include "KtTavixDevice.h"
#include "device/KtFrameTimeline.h"

namespace
{
// The longest piece one read takes; a line longer than this ends the file.
constexpr size_t kLineBytes = 511;

// Reads the next line of file (its newline included) into line, up to kLineBytes bytes;
// NUL bytes count as bytes. False at the end of the file, at a read error and at a line
// longer than kLineBytes.
bool ReadLine(FILE* file, char (&line)[kLineBytes + 1], size_t& length)
{
    length = 0;
    int c = EOF;
    while (length < kLineBytes && (c = getc(file)) != EOF)
    {
        line[length++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    line[length] = '\0';
    if (length == 0)
        return false;
    if (length == kLineBytes && line[length - 1] != '\n')
    {
        c = getc(file);
        if (c != EOF)
            return false;
    }
    return true;
}
}

int KtTestLaserData(const char* path)
{
    FILE* file = path ? fopen(path, "rb") : nullptr;
    if (!file)
        return 0;
    // The replay's warning lines name the replay's time line.
    static const char replay = 0;
    CKtFrameTimeline timeline(0, &replay);
    char line[kLineBytes + 1];
    size_t length = 0;
    while (ReadLine(file, line, length))
    {
        // A line holding a NUL byte is not text: passed over like any line that does not scan.
        if (memchr(line, '\0', length) || line[0] == '{' || !strstr(line, "Line_"))
            continue;
        unsigned int rawTimeStamp = 0;
        int unused = 0;
        int lineNumber = 0;
        if (sscanf(line, "Line_%u_%d__LineNO:%d", &rawTimeStamp, &unused, &lineNumber) != 3)
            continue;
        timeline.Unwrap(rawTimeStamp, 0);
    }
    fclose(file);
    return 0;
}
