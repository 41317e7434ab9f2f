// The device's state: closed, opening, open, streaming, recovering or closing, in one
// member, with every allowed transition in one table.
#ifndef KT_DEVICE_STATE_H
#define KT_DEVICE_STATE_H

#include <atomic>
#include <cstdint>

enum EKtDeviceState
{
    eDeviceClosed,     // no connection, no stream
    eDeviceOpening,    // Open runs
    eDeviceOpen,       // a connection (maybe broken), no stream
    eDeviceStreaming,  // a detection or capture stream is marked running; a connection may be
                       // gone (Close leaves a stream marked)
    eDeviceRecovering, // streaming while stream recovery restores the connection
    eDeviceClosing     // Close runs
};

// Thread safety: every operation from any thread, without a lock (the receive path reads
// the state of every frame).
class CKtDeviceState
{
public:
    EKtDeviceState Get() const;
    // True while a stream is marked: streaming, recovering, or opening or closing from there.
    bool IsStreaming() const;
    // Moves to state when the table allows it from the current one; false (and nothing
    // changes) otherwise. Opening and closing remember whether a stream was marked; a move
    // from them to eDeviceOpen or eDeviceClosed then ends in eDeviceStreaming instead.
    bool MoveTo(EKtDeviceState state);
    // MoveTo only when the current state is from: false otherwise.
    bool MoveFrom(EKtDeviceState from, EKtDeviceState to);

    // The table: whether to may follow from.
    static bool IsAllowed(EKtDeviceState from, EKtDeviceState to);
    static const char* Name(EKtDeviceState state);

private:
    // The state in the low bits; kStreamKept while opening or closing from a marked stream.
    static constexpr uint32_t kStreamKept = 0x100u;
    template <typename Accept>
    bool _Move(EKtDeviceState to, Accept accept);

    std::atomic<uint32_t> m_word{eDeviceClosed};
};

#endif
