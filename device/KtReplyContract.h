// The contract every reply handler keeps before it stores anything: a missing record is
// "Invalid ParseData" (KT_E_REPLY_MISSING), a payload length that breaks the handler's rule
// "ParseData Length Error" (KT_E_REPLY_LENGTH).
#ifndef KT_DEVICE_REPLY_CONTRACT_H
#define KT_DEVICE_REPLY_CONTRACT_H

#include "device/KtDevicePorts.h"
#include "protocol/KtTavixCmdTransfer.h"

// How a reply handler checks a payload length before it stores anything.
enum EKtReplyLengthRule
{
    eReplyExact,     // exactly n bytes
    eReplyNonEmpty,  // more than 0 bytes
    eReplyAtLeast,   // n bytes or more
    eReplyMultipleOf // a multiple of n (0 allowed)
};

// 0 when param holds a payload that keeps rule with length; otherwise logs the contract's
// line (error level) and returns its code. Any thread.
int KtCheckReply(const SKtProcFunParam* param, EKtReplyLengthRule rule, unsigned int length);

// How a reply handler stores an accepted payload at offset 0 of the reply record.
enum EKtReplyStore
{
    eStoreBytes,     // the n payload bytes unchanged
    eStoreWordFlag,  // one byte: 1 when the first u32 is nonzero
    eStoreByteFlag   // one byte: 1 when the first byte is nonzero
};

// KtCheckReply, then stores the payload at offset 0 of record as told. Any thread.
int KtStoreReply(IKtReplyRecord& record, const SKtProcFunParam* param, EKtReplyLengthRule rule,
                 unsigned int length, EKtReplyStore store);

#endif
