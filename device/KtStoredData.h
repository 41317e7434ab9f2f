// What the device stores on the sensor: the two named private-data areas (matrix and
// multi-eye data, read once and then served from the copy kept here), the custom, key and
// kernel data masked with the device ID text, the algorithm table and algorithm data, with
// the reply handlers that fill them.
#ifndef KT_DEVICE_STORED_DATA_H
#define KT_DEVICE_STORED_DATA_H

#include <mutex>
#include <vector>

#include "KtMemory.h"
#include "KtTavixDevice.h"
#include "device/KtDevicePorts.h"
#include "protocol/KtTavixCmdTransfer.h"

class CKtPackageParser;

// Thread safety: every operation from any thread; the On* handlers run on the receive
// thread. m_lock guards the areas, the algorithm table, the four kept reply blocks and the
// key; it is never held while a command runs. The areas, the table and the algorithm data
// are written by their reply handlers and read by the operation whose request they answer,
// after it ended; the loaded flags and the algorithm name belong to the operations.
class CKtStoredData
{
public:
    // The ports must outlive the store; parser: one reference held.
    CKtStoredData(IKtCommandPort& commands, IKtOperationGate& gate, CKtPackageParser* parser);
    ~CKtStoredData();
    CKtStoredData(const CKtStoredData&) = delete;
    CKtStoredData& operator=(const CKtStoredData&) = delete;

    // The masking key: the device ID text (at most 64 bytes; empty: no masked data).
    void SetKey(const char* deviceId);

    // Releases the custom, key and kernel data replies not yet taken (a closed device).
    void DropMaskedReplies();

    // The operations of the same names of the device interfaces, with their codes.
    int ReadData(IKtDevice::EKtOpDataType type, unsigned char* buffer, unsigned int length, unsigned int* size);
    int WriteData(IKtDevice::EKtOpDataType type, const unsigned char* data, unsigned int length);
    int ReadCustomData(unsigned int offset, unsigned char* buffer, unsigned int length);
    int WriteCustomData(unsigned int offset, const unsigned char* data, unsigned int length);
    static void QueryAlgoDataRange(unsigned int& low, unsigned int& high);
    int ReadAlgoInfo(SKtEyeInnerAlgoLibInfo* infos, unsigned int* count);
    int ReadAlgoData(const char* name, unsigned char* buffer, unsigned int& length);
    int WriteMultiEyeData(unsigned char* data, unsigned int length);
    int ReadMultiEyeData(unsigned char* buffer, unsigned int& length);

    // Reply handlers (the handler contract's codes).
    int OnPrivateData(const SKtProcFunParam* param);
    int OnAlgoInfo(const SKtProcFunParam* param);
    int OnAlgoData(const SKtProcFunParam* param);
    int OnFlashData(const SKtProcFunParam* param);
    int OnKeyData(const SKtProcFunParam* param);
    int OnKernelData(const SKtProcFunParam* param);

private:
    // XORs length bytes of src into dst with the key, starting at key position offset;
    // applying it twice gives src back.
    void _Mask(unsigned int offset, const unsigned char* src, unsigned char* dst, unsigned int length);
    bool _HasKey();
    // Reads a named area once (then copies what is held): at most length bytes into
    // buffer, *size = the area's full size.
    int _ReadNamedArea(const char* name, std::vector<unsigned char>& area, bool& loaded, unsigned char* buffer,
                       unsigned int length, unsigned int* size);
    int _WriteNamedArea(const char* name, std::vector<unsigned char>& area, const unsigned char* data,
                        unsigned int length);
    // A masked read: requests (offset, length), takes the reply block kept in slot and
    // unmasks it into buffer when it holds exactly length bytes.
    int _ReadMasked(EKtTavixDeviceCmd cmd, IKtMemBlock*& slot, unsigned int offset, unsigned char* buffer,
                    unsigned int length, unsigned int* size);
    int _WriteMasked(EKtTavixDeviceCmd cmd, unsigned int offset, const unsigned char* data, unsigned int length);
    // Keeps the packet's block in slot (reference added, the old one released).
    int _KeepBlock(const SKtProcFunParam* param, IKtMemBlock*& slot);

    IKtCommandPort& m_commands;
    IKtOperationGate& m_gate;
    CKtPackageParser* m_parser;             // one reference
    std::mutex m_lock;                      // guards the members below but the flags and m_algoDataName
    char m_key[64];
    std::vector<unsigned char> m_matrixData;
    std::vector<unsigned char> m_multiEyeData;
    std::vector<SKtEyeInnerAlgoLibInfo> m_algoInfos;
    IKtMemBlock* m_algoDataBlock;           // one reference; the last algorithm data reply packet
    IKtMemBlock* m_flashDataBlock;          // one reference; the last custom data reply not yet taken
    IKtMemBlock* m_keyDataBlock;            // one reference; the same for key data
    IKtMemBlock* m_kernelDataBlock;         // one reference; the same for kernel data
    bool m_matrixDataLoaded;
    bool m_multiEyeDataLoaded;
    bool m_algoInfoLoaded;
    char m_algoDataName[64];
};

#endif
