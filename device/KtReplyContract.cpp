#include "device/KtReplyContract.h"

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
