// The reply-handler map and the contract its handlers keep.
#include <algorithm>
#include <cstring>

#include "KtResultCodes.h"
#include "device/KtTavixDeviceFacade.h"
#include "protocol/KtPackageParser.h"

namespace
{
// Rows sorted by their command word; a template so that it needs no access to the
// device's private types.
template <typename Entry, typename Row, size_t Count>
constexpr std::array<Entry, Count> SortedByKey(const Row (&rows)[Count])
{
    // An insertion sort written out by hand, because the whole table has to be built in a constant
    // expression. The array starts value-initialised and fills from the front, so after step i the
    // slots 0 to i are in key order.
    std::array<Entry, Count> entries{};
    for (size_t i = 0; i < Count; ++i)
    {
        Entry entry{KtCommandWord(rows[i].group, rows[i].item, rows[i].action), rows[i].handler};
        // Larger keys move up one slot until the new one fits. With keys 5 and 9 placed and 3
        // arriving, 9 moves to slot 2, 5 to slot 1, and 3 lands in slot 0. Equal keys are not
        // moved, so duplicates end up side by side, where KeysAreExact finds them.
        size_t at = i;
        for (; at > 0 && entries[at - 1].key > entry.key; --at)
            entries[at] = entries[at - 1];
        entries[at] = entry;
    }
    return entries;
}

// Every row is filled in (a row left out has action 0, which no packet has) and its triple
// fits the command word, and no two rows share one.
template <typename Row, typename Entry, size_t Count>
constexpr bool KeysAreExact(const Row (&rows)[Count], const std::array<Entry, Count>& entries)
{
    for (size_t i = 0; i < Count; ++i)
    {
        // The limits match the ones _QueryCmdFun applies to an incoming command, so a row that
        // passes here can also be reached by a lookup.
        if (rows[i].action == 0 || rows[i].group > 0xFFu || rows[i].action > 0xFFu || rows[i].item > 0xFFFFu)
            return false;
        // Using >= rejects equal neighbours as well as wrong order. The binary search depends on
        // both: a second entry with the same key would never be found.
        if (i > 0 && entries[i - 1].key >= entries[i].key)
            return false;
    }
    return true;
}
}

constexpr CKtTavixDevice::SKtCmdMapRow CKtTavixDevice::c_cmdMapRows[kCmdMapEntries] = {
    {1, 12, 4, &CKtTavixDevice::OnCmdGetSysStatus},
    {1, 124, 4, &CKtTavixDevice::_ToNetwork<&CKtNetworkSettings::OnNetworkInfo>},
    {1, 1, 4, &CKtTavixDevice::OnInitSystem},
    {1, 10, 4, &CKtTavixDevice::_ToImages<&CKtImageStore::OnImageResult>},
    {1, 11, 4, &CKtTavixDevice::_ToParams<&CKtParameterStore::OnDebugMode>},
    {1, 129, 4, &CKtTavixDevice::OnCmdRecvKey},
    {4, 17, 4, &CKtTavixDevice::_ToParams<&CKtParameterStore::OnEdgeMode>},
    {4, 15, 4, &CKtTavixDevice::_ToParams<&CKtParameterStore::OnDenoise>},
    {4, 18, 4, &CKtTavixDevice::_ToParams<&CKtParameterStore::OnExpose>},
    {4, 13, 4, &CKtTavixDevice::_ToParams<&CKtParameterStore::OnWhiteBalance>},
    {2, 7, 4, &CKtTavixDevice::OnGetDetectROI},
    {2, 6, 4, &CKtTavixDevice::OnGetQMatrix},
    {5, 3, 4, &CKtTavixDevice::OnReturnDetectResult},
    {5, 6, 4, &CKtTavixDevice::OnCmdRecvAutoDetectResult},
    {5, 7, 4, &CKtTavixDevice::OnCmdReturnResultCount},
    {125, 125, 4, &CKtTavixDevice::OnCmdRecvSelfCheckResult},
    {2, 2, 4, &CKtTavixDevice::_ToParams<&CKtParameterStore::OnDetectThres>},
    {6, 2, 4, &CKtTavixDevice::_ToImages<&CKtImageStore::OnTransImage>},
    {8, 10, 4, &CKtTavixDevice::_ToImages<&CKtImageStore::OnImageResult>},
    {8, 3, 4, &CKtTavixDevice::OnCmdRecvQMatrixData},
    {7, 11, 4, &CKtTavixDevice::OnCmdRecvVersion},
    {7, 18, 2, &CKtTavixDevice::_ToParams<&CKtParameterStore::OnEyeROI>},
    {7, 20, 2, &CKtTavixDevice::_ToParams<&CKtParameterStore::OnEyeThresType>},
    {7, 22, 2, &CKtTavixDevice::_ToParams<&CKtParameterStore::OnEyeThresValue>},
    {7, 1, 4, &CKtTavixDevice::_ToNetwork<&CKtNetworkSettings::OnThirdServerAddress>},
    {7, 10, 4, &CKtTavixDevice::_ToNetwork<&CKtNetworkSettings::OnThirdServerPort>},
    {7, 3, 4, &CKtTavixDevice::_ToNetwork<&CKtNetworkSettings::OnThirdTransImage>},
    {7, 5, 4, &CKtTavixDevice::_ToNetwork<&CKtNetworkSettings::OnWifiInfo>},
    {7, 31, 4, &CKtTavixDevice::_ToData<&CKtStoredData::OnPrivateData>},
    {7, 32, 4, &CKtTavixDevice::_ToNetwork<&CKtNetworkSettings::OnSecondAdapter>},
    {2, 5, 4, &CKtTavixDevice::_ToParams<&CKtParameterStore::OnLaserThres>},
    {6, 22, 4, &CKtTavixDevice::_ToParams<&CKtParameterStore::OnEnhancedDetection>},
    {6, 23, 4, &CKtTavixDevice::_ToParams<&CKtParameterStore::OnLowLevelLaserStatus>},
    {3, 14, 4, &CKtTavixDevice::_ToParams<&CKtParameterStore::OnGap>},
    {6, 1, 4, &CKtTavixDevice::_ToParams<&CKtParameterStore::OnDetectParam>},
    {6, 24, 4, &CKtTavixDevice::_ToParams<&CKtParameterStore::OnCircleOutputDetectParam>},
    {6, 25, 4, &CKtTavixDevice::_ToParams<&CKtParameterStore::OnCircleThirdDetectParam>},
    {6, 32, 4, &CKtTavixDevice::_ToParams<&CKtParameterStore::OnRobotCalibParam>},
    {6, 37, 4, &CKtTavixDevice::_ToParams<&CKtParameterStore::OnTriggerMode>},
    {6, 38, 4, &CKtTavixDevice::_ToData<&CKtStoredData::OnAlgoInfo>},
    {6, 39, 4, &CKtTavixDevice::_ToData<&CKtStoredData::OnAlgoData>},
    {7, 33, 4, &CKtTavixDevice::_ToParams<&CKtParameterStore::OnDetectGangueParam>},
    {6, 11, 4, &CKtTavixDevice::_ToParams<&CKtParameterStore::OnCalibration>},
    {6, 34, 4, &CKtTavixDevice::_ToParams<&CKtParameterStore::OnPointInterval>},
    {6, 17, 4, &CKtTavixDevice::_ToParams<&CKtParameterStore::OnFrameRate>},
    {5, 18, 4, &CKtTavixDevice::OnCmdObjectCome},
    {5, 19, 4, &CKtTavixDevice::OnCmdObjectLeave},
    {3, 15, 4, &CKtTavixDevice::_ToParams<&CKtParameterStore::OnCameraGain>},
    {6, 35, 4, &CKtTavixDevice::_ToParams<&CKtParameterStore::OnBaseHeight>},
    {6, 48, 4, &CKtTavixDevice::_ToData<&CKtStoredData::OnFlashData>},
    {6, 50, 4, &CKtTavixDevice::_ToData<&CKtStoredData::OnKeyData>},
    {6, 52, 4, &CKtTavixDevice::_ToData<&CKtStoredData::OnKernelData>},
    {3, 16, 4, &CKtTavixDevice::OnCmdGetFixDistance},
};

constexpr std::array<CKtTavixDevice::SKtCmdMapEntry, CKtTavixDevice::kCmdMapEntries> CKtTavixDevice::c_cmdMap =
    SortedByKey<CKtTavixDevice::SKtCmdMapEntry>(CKtTavixDevice::c_cmdMapRows);

// Finds the handler for a received command by binary search over the sorted map. handler is
// written only on success, so after false the caller's variable still holds its old value.
bool CKtTavixDevice::_QueryCmdFun(const SKtCommand& cmd, ReplyHandler& handler)
{
    static_assert(KeysAreExact(c_cmdMapRows, c_cmdMap),
                  "every handler has a triple of its own that fits the command word");
    // A triple wider than the command word never came off the wire and has no handler.
    if (cmd.group > 0xFFu || cmd.action > 0xFFu || cmd.item > 0xFFFFu)
        return false;
    const uint32_t key = KtCommandWord(cmd.group, cmd.item, cmd.action);
    // lower_bound gives the first entry whose key is not below the wanted one. For an unknown
    // command that is either the end or a larger key, hence the two tests that follow.
    const SKtCmdMapEntry* found =
        std::lower_bound(c_cmdMap.begin(), c_cmdMap.end(), key,
                         [](const SKtCmdMapEntry& entry, uint32_t wanted) { return entry.key < wanted; });
    if (found == c_cmdMap.end() || found->key != key)
        return false;
    handler = found->handler;
    return true;
}

int CKtTavixDevice::_StoreReply(const SKtProcFunParam* param, EKtReplyLengthRule rule, unsigned int length,
                                EKtReplyStore store)
{
    return KtStoreReply(m_session, param, rule, length, store);
}

// Accepts the reply without reading param. The handler still has to exist, because its row in the
// map is what lets _QueryCmdFun recognise the command.
int CKtTavixDevice::OnInitSystem(SKtProcFunParam* param)
{
    (void)param;
    return 0;
}

int CKtTavixDevice::OnCmdRecvKey(SKtProcFunParam* param)
{
    (void)param;
    return 0;
}

int CKtTavixDevice::OnCmdRecvSelfCheckResult(SKtProcFunParam* param)
{
    (void)param;
    return 0;
}
