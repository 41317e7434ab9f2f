// A private network namespace for tests that broadcast or change network settings.
// The namespace belongs to one worker thread: sockets, threads and programs started
// from it live in the namespace, while the rest of the test process stays in the host's.
// The namespace, and every interface in it, disappears when the object is destroyed.
#ifndef KT_TEST_NET_NAMESPACE_H
#define KT_TEST_NET_NAMESPACE_H

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Thread safety: Run and Exec may be called from any thread; tasks run one at a time.
class CTestNetNamespace
{
public:
    // Starts the worker, which leaves the host's namespace for a new one and brings lo up.
    CTestNetNamespace();
    ~CTestNetNamespace();

    // False when the namespace could not be made; Error() then says why.
    bool IsReady() const { return m_ready; }
    const std::string& Error() const { return m_error; }

    // Runs task on the namespace's thread and waits until it has returned.
    void Run(const std::function<void()>& task);

    // Runs a program (fixed argument vector, no shell) inside the namespace and returns
    // its exit status, or -1 when it could not be run.
    int Exec(const std::vector<std::string>& argv);

    // Kernel id of the worker thread; names the namespace for "ip link ... netns <id>".
    pid_t ThreadId() const { return m_threadId; }

private:
    CTestNetNamespace(const CTestNetNamespace&) = delete;
    CTestNetNamespace& operator=(const CTestNetNamespace&) = delete;

    void _Work();
    bool _Enter();

    std::mutex m_mutex;              // guards m_task, m_taskDone, m_stop, m_started
    std::condition_variable m_wake;
    std::function<void()> m_task;
    bool m_taskDone;
    bool m_stop;
    bool m_started;
    bool m_ready;                    // written by the worker before m_started is set
    std::string m_error;             // likewise
    pid_t m_threadId;                // likewise
    std::thread m_worker;
};

// Path of the ip tool of iproute2, for Exec.
const char* KtTestIpTool();

// Connects two namespaces with a veth pair: nameA in a with address cidrA
// ("198.18.1.1/24"), nameB in b with cidrB; returns when both ends are up and operational.
// False when a step fails.
bool KtTestConnectVeth(CTestNetNamespace& a, const std::string& nameA, const std::string& cidrA,
                       CTestNetNamespace& b, const std::string& nameB, const std::string& cidrB);

// Skips the running test, with the reason, when the namespace is not ready.
#define KT_SKIP_WITHOUT_NAMESPACE(ns)                                                              \
    do                                                                                             \
    {                                                                                              \
        if (!(ns).IsReady())                                                                       \
            GTEST_SKIP() << "needs a private network namespace: " << (ns).Error();                 \
    } while (0)

#endif
