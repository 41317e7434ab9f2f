// Blocking library calls made from Python: the GIL is released while they wait, and the
// wait is cut into slices with a check for signals (Ctrl-C) between them.
#ifndef KTPY_BLOCKING_H
#define KTPY_BLOCKING_H

#include <functional>

#include "tools/host/ResultPump.h"

// How long one slice of a wait lasts (milliseconds): the toolkit's one slice, as long as a
// signal may go unseen.
constexpr unsigned int kWaitSliceMs = kResultWaitSliceMs;

// Runs work on a thread of its own and waits for it, up to timeoutMs (0xFFFFFFFF: until it
// ends), with the GIL released. When a signal handler raises (KeyboardInterrupt), that
// exception propagates at once as pybind11::error_already_set. After a signal or the time
// limit work finishes in the background: it must therefore own (by value, or through held
// references) everything it touches. abort (when set) ends work early; it is called only for
// work left in the background when the module shuts down. True with result = work's code
// when it ended in time.
bool RunBlocking(const std::function<int()>& work, unsigned int timeoutMs, int& result,
                 const std::function<void()>& abort = nullptr);
// RunBlocking without a time limit of its own; returns work's code.
int RunBlocking(const std::function<int()>& work, const std::function<void()>& abort = nullptr);

// Ends the work that interrupted or timed-out calls left running: calls its aborts and waits
// up to waitMs for it, so that none still runs in the library while the process exits.
void ShutDownBackgroundWork(unsigned int waitMs);

// Calls attempt(sliceMs) until it returns true or totalMs have passed (0xFFFFFFFF: no
// limit), releasing the GIL during each attempt and checking for signals between them.
// Returns whether an attempt succeeded; onSignal (when set) runs before a signal's
// exception propagates.
bool WaitInSlices(unsigned int totalMs, const std::function<bool(unsigned int sliceMs)>& attempt,
                  const std::function<void()>& onSignal = nullptr);

// Raises pybind11::error_already_set when a signal handler raised.
void CheckSignals();

#endif
