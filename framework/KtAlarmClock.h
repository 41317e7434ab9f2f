// The alarm clock: a wait that ends on Stop or after a quiet period without Touch.
#ifndef KT_FRAMEWORK_ALARM_CLOCK_H
#define KT_FRAMEWORK_ALARM_CLOCK_H

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "KtKernel.h"

// Thread safety: one waiter at a time; Touch, Stop, Arm and IsStopped from any thread.
class CKtAlarmClock : public IKtAlarmClock
{
public:
    // *out gets one reference; false only when out is null or memory runs out.
    static bool CreateInstance(IKtAlarmClock** out);

    void Wait(unsigned int timeout) override;
    void Touch() override;
    void Stop() override;
    bool IsStopped() override;
    void Arm() override;

private:
    CKtAlarmClock();

    std::mutex m_mutex; // guards every member below
    std::condition_variable m_changed;
    bool m_stopPending; // a Stop not yet taken by a wait
    bool m_waiting;
    bool m_stopped;     // how the last wait ended
    unsigned int m_timeout; // of the wait in progress, ms
    std::chrono::steady_clock::time_point m_deadline;
};

#endif
