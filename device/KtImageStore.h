// The images of the sensor: the newest image packet its reply handlers kept (one pair on
// request, or the next of a capture stream), the event a capture wait sleeps on, and the
// decoding of a kept packet into two surfaces placed at the detect regions' origins.
#ifndef KT_DEVICE_IMAGE_STORE_H
#define KT_DEVICE_IMAGE_STORE_H

#include <mutex>

#include "KtKernel.h"
#include "KtMemory.h"
#include "KtResultCodes.h"
#include "KtTavixDevice.h"
#include "device/KtDevicePorts.h"
#include "protocol/KtTavixCmdTransfer.h"

class CKtPackageParser;

// Thread safety: every operation from any thread; the On* handlers run on the receive
// thread. m_lock guards m_block; m_event is set and reset under it, so that a taker that
// resets the event always finds the block that set it. No lock is held while a command runs
// or an image decodes.
class CKtImageStore
{
public:
    // The ports must outlive the store; parser and surfacePool: one reference held each.
    CKtImageStore(IKtCommandPort& commands, IKtRegionSource& regions, CKtPackageParser* parser,
                  IKtSurfacePool* surfacePool);
    ~CKtImageStore();
    CKtImageStore(const CKtImageStore&) = delete;
    CKtImageStore& operator=(const CKtImageStore&) = delete;
    // False when the event could not be made; the store is then not to be used.
    bool IsValid() const { return m_event != nullptr; }

    // Asks the sensor for one pair at quality and decodes it into *left and *right (one
    // reference each): the command's code or _Decode's. A pair left from an earlier
    // request is dropped first.
    int RequestImage(uint32_t quality, IKtSurface** left, IKtSurface** right, unsigned int timeout);
    // Waits up to timeout ms for the next kept image and decodes it: KT_E_TIMEOUT, or
    // KT_E_BROKEN when woken without an image while shut() is true.
    template <typename Shut>
    int WaitImage(IKtSurface** left, IKtSurface** right, unsigned int timeout, Shut shut)
    {
        if (!m_event->Wait(timeout))
            return KT_E_TIMEOUT;
        IKtMemBlock* block = _Take();
        // Close wakes the wait without an image: the connection is gone.
        const int result = !block && shut() ? KT_E_BROKEN : _Decode(block, left, right);
        KtSafeRelease(&block);
        return result;
    }
    // Releases the kept image, if any.
    void Drop();
    // Wakes every image wait (Close).
    void Wake() { m_event->Set(); }

    // Reply handlers: keep the packet as the newest image; a transferred image also wakes
    // the waits.
    int OnImageResult(const SKtProcFunParam* param);
    int OnTransImage(const SKtProcFunParam* param);

private:
    void _Keep(IKtMemBlock* block, bool signal);
    // The kept block (the reference passes to the caller; null when none); resets the event.
    IKtMemBlock* _Take();
    // KT_E_DATA_MISSING for a null argument, KT_E_KEPT_PACKET_UNREADABLE for a packet that
    // does not parse, lengths past its payload or an image that does not decode.
    int _Decode(IKtMemBlock* block, IKtSurface** left, IKtSurface** right);

    IKtCommandPort& m_commands;
    IKtRegionSource& m_regions;
    CKtPackageParser* m_parser;             // one reference
    IKtSurfacePool* m_surfacePool;          // one reference
    IKtEvent* m_event;                      // one reference; manual reset
    std::mutex m_lock;                      // guards m_block
    IKtMemBlock* m_block;                   // one reference; the newest image packet not yet taken
};

#endif
