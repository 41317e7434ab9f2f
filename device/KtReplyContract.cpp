#include "device/KtReplyContract.h"

#include <cstring>

#include "KtKernel.h"
#include "KtResultCodes.h"

int KtCheckReply(const SKtProcFunParam* param, EKtReplyLengthRule rule, unsigned int length)
{
    if (!param)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "Invalid ParseData");
        return KT_E_REPLY_MISSING;
    }
    bool accepted = false;
    if (param->length >= 0 && (param->data || param->length == 0))
    {
        const unsigned int present = static_cast<unsigned int>(param->length);
        switch (rule)
        {
        case eReplyExact: accepted = present == length; break;
        case eReplyNonEmpty: accepted = present > 0; break;
        case eReplyAtLeast: accepted = present >= length; break;
        case eReplyMultipleOf: accepted = length != 0 && present % length == 0; break;
        }
    }
    if (!accepted)
    {
        KtLogUtils::PrintLog(KtLogUtils::eLogError, "ParseData Length Error");
        return KT_E_REPLY_LENGTH;
    }
    return 0;
}

int KtStoreReply(IKtReplyRecord& record, const SKtProcFunParam* param, EKtReplyLengthRule rule,
                 unsigned int length, EKtReplyStore store)
{
    const int result = KtCheckReply(param, rule, length);
    if (result != 0)
        return result;
    switch (store)
    {
    case eStoreBytes:
        record.WriteReply(0, param->data, length);
        break;
    case eStoreWordFlag:
    {
        uint32_t word = 0;
        memcpy(&word, param->data, sizeof(word));
        const unsigned char flag = word != 0 ? 1 : 0;
        record.WriteReply(0, &flag, 1);
        break;
    }
    case eStoreByteFlag:
    {
        const unsigned char flag = param->data[0] != 0 ? 1 : 0;
        record.WriteReply(0, &flag, 1);
        break;
    }
    }
    return 0;
}
