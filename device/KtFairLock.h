// A mutex that hands itself to its waiters in the order they arrived, so that one busy
// host thread cannot starve the others of the device's command path.
#ifndef KT_DEVICE_FAIR_LOCK_H
#define KT_DEVICE_FAIR_LOCK_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

// Thread safety: lock and unlock from any thread; not recursive. Meets BasicLockable.
class CKtFairLock
{
public:
    void lock()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        const uint64_t ticket = m_nextTicket++;
        m_turn.wait(guard, [&] { return m_serving == ticket; });
    }
    void unlock()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_serving;
        }
        m_turn.notify_all();
    }

private:
    std::mutex m_lock; // guards the two counters
    std::condition_variable m_turn;
    uint64_t m_nextTicket = 0; // handed to the next arrival
    uint64_t m_serving = 0;    // the ticket that holds the lock
};

#endif
