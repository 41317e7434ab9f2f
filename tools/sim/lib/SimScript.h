// What the emulated sensor records of a request and how it is told to answer one.
#ifndef SIM_SCRIPT_H
#define SIM_SCRIPT_H

#include <cstdint>
#include <vector>

#include "KtCommon.h"

// One frame the emulator received: its bytes exactly as they arrived, and their parse.
struct SSimFrame
{
    SKtCommand command;
    std::vector<unsigned char> payload;
    std::vector<unsigned char> bytes; // the whole frame, head tag to tail tag
    unsigned int connection = 0;      // the connection it came on (numbered from 1; 0: none)
};

// A packet sent between the begin and the end report of a command.
struct SSimPacket
{
    SSimPacket() {}
    SSimPacket(unsigned int group_, unsigned int item_, unsigned int action_, const std::vector<unsigned char>& payload_)
        : group(group_), item(item_), action(action_), payload(payload_)
    {
    }

    // Command of the packet; group 0 stands for the request's group and item with action 6.
    unsigned int group = 0;
    unsigned int item = 0;
    unsigned int action = 0;
    std::vector<unsigned char> payload;
};

// How the emulator answers one command: the reply (action 6, the request's unique id),
// the begin report (9, 2, 6), the data packets and the end report (9, 3, 6) with its
// status code.
struct SSimScript
{
    int statusCode = 0;                      // status of the end report
    std::vector<unsigned char> replyPayload; // payload of the reply
    std::vector<SSimPacket> dataPackets;     // sent between begin and end report
    unsigned int delayMs = 0;                // pause before answering
    bool silent = false;                     // no answer at all
    unsigned int busyAnswers = 0;            // the next n requests end with the busy code first
    int64_t dropAfterBytes = -1;             // >= 0: close the connection after this many answer bytes
    unsigned int protocolVersion = 3;        // 3: answers carry the request's unique id; below: 0
};

#endif
