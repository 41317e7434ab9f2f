// Framework kernel services: threads, events, the alarm clock, logging, global
// settings, GUID texts and file names. Provided by libKtFramework.
#ifndef KT_KERNEL_H
#define KT_KERNEL_H

#include <atomic>
#include <functional>

#include "KtExport.h"
#include "KtUnknown.h"

// A manual- or auto-reset event. Thread safety: all operations from any thread.
class IKtEvent : public IKtUnknown
{
public:
    // Signals the event; a manual-reset event stays signalled until Reset.
    virtual void Set() = 0;
    // Clears the signal.
    virtual void Reset() = 0;
    // Waits up to timeout ms (0 polls, 0xFFFFFFFF waits without limit); true when signalled.
    virtual bool Wait(unsigned int timeout) = 0;
};

// The procedure a thread runs: (param, the thread's stop event) -> exit code.
typedef std::function<unsigned int(void*, IKtEvent*)> KtThreadProc;

// A thread created stopped. Thread safety: owner's thread; Stop from any thread.
// Releasing the last reference signals the stop event and joins the thread.
class IKtThread : public IKtUnknown
{
public:
    // Sets the procedure, a name for diagnostics and its parameter; before Start.
    virtual void SetThreadProc(const KtThreadProc& proc, const char* name, void* param) = 0;
    // Records a priority hint (0 normal, higher is more urgent); before Start.
    virtual void SetPriority(int priority) = 0;
    // Starts the procedure on a new thread; false without a procedure, while it still
    // runs, or when no thread can be made. A thread whose procedure returned may start again.
    virtual bool Start(unsigned int flags) = 0;
    // Signals the thread's stop event; the procedure ends at its next check.
    virtual void Stop() = 0;
    // Waits up to timeout ms (0xFFFFFFFF: no limit) for the procedure to return; true
    // when it has, or when the thread was never started.
    virtual bool WaitExit(unsigned int timeout) = 0;
};

// Blocks a waiter until Stop, or until a time-out passes without a Touch.
// A Stop that arrives while no wait runs ends the next Wait at once; Arm() discards
// such a pending Stop so that a Stop meant for an earlier wait cannot shorten a later one.
// Thread safety: one waiter; Touch and Stop from any thread.
class IKtAlarmClock : public IKtUnknown
{
public:
    // Blocks until Stop or until timeout ms pass without Touch (0xFFFFFFFF: no limit).
    virtual void Wait(unsigned int timeout) = 0;
    // Restarts the time-out of a wait in progress from now.
    virtual void Touch() = 0;
    // Ends the wait in progress, or the next one when none runs.
    virtual void Stop() = 0;
    // True when the last wait ended by Stop, false on time-out.
    virtual bool IsStopped() = 0;
    // Forgets a Stop that no wait has taken yet; call before starting a new exchange.
    virtual void Arm() = 0;
};

// Creates an alarm clock. Caller owns the reference.
KT_API bool KtCreateAlarmClock(IKtAlarmClock** out);

namespace KtKernel
{
// Creates a thread, not yet running. flags is 0xFFFFFFFF. Caller owns the reference.
KT_API bool KtCreateThread(IKtThread** out, unsigned int flags);
// Creates an event. Caller owns the reference.
KT_API bool KtCreateEvent(bool manualReset, bool initiallySignalled, IKtEvent** out);
}

namespace KtLogUtils
{
// Log levels: 1 error, 2 warning, 3 information, 4 debug.
enum { eLogError = 1, eLogWarning = 2, eLogInfo = 3, eLogDebug = 4 };

// Receives each line with its level, exactly as formatted (a "\r\n" that the format
// ends with included).
typedef void (*KtLogSink)(int level, const char* line, void* user);

// Logs one printf-formatted line when level is at or below the current level; a call
// above it returns before formatting anything. Thread safety: any thread.
KT_API void PrintLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Sets the highest level that is logged (default 2: errors and warnings).
KT_API void SetLogLevel(int level);
// Returns the highest level that is logged.
KT_API int GetLogLevel();
// Replaces the sink (null restores the default: one line on stderr with time, level, thread).
// The sink runs on the logging thread and may be called concurrently. Returns once no call
// is running in the previous sink any more, so its user data may be freed then; a sink must
// therefore not call SetLogSink itself.
KT_API void SetLogSink(KtLogSink sink, void* user);
}

// Process-wide settings that the host may change. Thread safety: any thread.
class KT_API CKtGlobalSetting
{
public:
    CKtGlobalSetting();
    // Whether a failed detection saves its images as PNG in the current directory (default false).
    bool IsSaveFailedImage() const;
    void SetSaveFailedImage(bool save);

private:
    std::atomic<bool> m_saveFailedImage;
};

namespace KtGlobalSetting
{
// The process's settings object; lives as long as the process.
KT_API CKtGlobalSetting* GetSetting();
}

namespace KtStringUtils
{
// Writes a fresh random GUID "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (lower-case hex,
// terminated) into a buffer of at least 64 bytes.
KT_API void CreateGUID(char* buffer);
}

namespace KtFilesUtils
{
// Writes "<current directory>/<baseName>.<extension>" into a buffer of 256 bytes, or
// "./<baseName>.<extension>" (cut to fit) when the directory's path is unknown or too long.
KT_API void MakeCurDirFileName(const char* baseName, const char* extension, char* buffer);
}

#endif
