#include "device/KtDeviceState.h"

namespace
{
constexpr int kStates = 6;

// c_allowed[from][to]: the transitions of the device. Close leaves a marked stream marked
// and Open keeps it: opening and closing from a stream come back to streaming.
const bool c_allowed[kStates][kStates] = {
    //              closed opening open   stream recover closing
    /* closed    */ {false, true, false, false, false, true},
    /* opening   */ {true, false, true, true, false, false},
    /* open      */ {false, true, false, true, false, true},
    /* streaming */ {false, true, true, false, true, true},
    /* recover   */ {false, true, true, true, false, true},
    /* closing   */ {true, false, false, true, false, false},
};

const char* const c_names[kStates] = {"closed", "opening", "open", "streaming", "recovering", "closing"};

EKtDeviceState StateOf(uint32_t word)
{
    return static_cast<EKtDeviceState>(word & 0xFFu);
}
}

bool CKtDeviceState::IsAllowed(EKtDeviceState from, EKtDeviceState to)
{
    return c_allowed[from][to];
}

const char* CKtDeviceState::Name(EKtDeviceState state)
{
    return c_names[state];
}

EKtDeviceState CKtDeviceState::Get() const
{
    return StateOf(m_word.load(std::memory_order_acquire));
}

bool CKtDeviceState::IsStreaming() const
{
    const uint32_t word = m_word.load(std::memory_order_acquire);
    const EKtDeviceState state = StateOf(word);
    return state == eDeviceStreaming || state == eDeviceRecovering || (word & kStreamKept) != 0;
}

template <typename Accept>
bool CKtDeviceState::_Move(EKtDeviceState to, Accept accept)
{
    uint32_t word = m_word.load(std::memory_order_acquire);
    for (;;)
    {
        const EKtDeviceState from = StateOf(word);
        if (!accept(from))
            return false;
        EKtDeviceState target = to;
        if ((word & kStreamKept) && (to == eDeviceOpen || to == eDeviceClosed))
            target = eDeviceStreaming;
        if (!IsAllowed(from, target))
            return false;
        uint32_t next = static_cast<uint32_t>(target);
        if ((target == eDeviceOpening || target == eDeviceClosing) &&
            (from == eDeviceStreaming || from == eDeviceRecovering))
            next |= kStreamKept;
        if (m_word.compare_exchange_weak(word, next, std::memory_order_acq_rel, std::memory_order_acquire))
            return true;
    }
}

bool CKtDeviceState::MoveTo(EKtDeviceState state)
{
    return _Move(state, [](EKtDeviceState) { return true; });
}

bool CKtDeviceState::MoveFrom(EKtDeviceState from, EKtDeviceState to)
{
    return _Move(to, [from](EKtDeviceState current) { return current == from; });
}
