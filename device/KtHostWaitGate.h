// The door of the device's host waits (a result, a captured image): Close shuts it, ends
// every wait behind it and returns once no host thread is inside; until Open opens it
// again a wait does not begin.
#ifndef KT_DEVICE_HOST_WAIT_GATE_H
#define KT_DEVICE_HOST_WAIT_GATE_H

#include <condition_variable>
#include <functional>
#include <mutex>

// Thread safety: every operation from any thread; Shut must not be called by a waiter.
class CKtHostWaitGate
{
public:
    // A host thread enters a wait: false (and the caller does not wait) while shut.
    bool Enter();
    void Leave();
    bool IsShut();
    void Open();
    // Shuts the gate, then calls wake until no waiter is inside; wake ends the waits that
    // run now (a waiter that was about to sleep at the first call is caught by the next).
    void Shut(const std::function<void()>& wake);

private:
    std::mutex m_lock; // guards the two members below
    std::condition_variable m_left;
    bool m_shut = false;
    unsigned int m_inside = 0; // host threads between Enter and Leave
};

// Enter on construction, Leave on destruction when entered.
class CKtHostWait
{
public:
    explicit CKtHostWait(CKtHostWaitGate& gate) : m_gate(gate), m_entered(gate.Enter()) {}
    ~CKtHostWait()
    {
        if (m_entered)
            m_gate.Leave();
    }
    CKtHostWait(const CKtHostWait&) = delete;
    CKtHostWait& operator=(const CKtHostWait&) = delete;
    bool Entered() const { return m_entered; }

private:
    CKtHostWaitGate& m_gate;
    const bool m_entered;
};

#endif
