/*
 * Keeps a worker thread in a network namespace of its own and lends that thread out for one task
 * at a time. The constructor starts _Work, which calls _Enter once and then waits for tasks; Run
 * passes a task over through m_task and m_taskDone under m_mutex, and Exec uses Run to start
 * programs there. KtTestConnectVeth builds on Exec to join two such namespaces. A task must not
 * call Run or Exec on its own object, because it would wait for itself to end.
 */
#include "support/TestNetNamespace.h"

#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace
{
// Inode of a namespace file; 0 when it cannot be read.
ino_t NamespaceInode(const char* path)
{
    // The inode number identifies the namespace, so two paths that give the same number lead to
    // the same one.
    struct stat info;
    return stat(path, &info) == 0 ? info.st_ino : 0;
}

// Waits up to 5 s until the link is operational: the kernel activates a new link's queue a
// little after it is set up, and drops what is sent on it before then.
bool AwaitRunning(const std::string& name)
{
    // The socket only carries the ioctl, which looks the name up in the namespace of the thread
    // that opened the socket.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool running = false;
    for (int attempt = 0; attempt < 500 && !running; ++attempt)
    {
        ifreq request;
        memset(&request, 0, sizeof(request));
        strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
        running = ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_RUNNING) != 0;
        if (!running)
            usleep(10000);
    }
    close(fd);
    return running;
}

bool BringLoopbackUp(std::string& error)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        error = std::string("socket: ") + strerror(errno);
        return false;
    }
    ifreq request;
    memset(&request, 0, sizeof(request));
    strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up)
    {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    // errno is used before close(), which may overwrite it.
    if (!up)
        error = std::string("bringing lo up: ") + strerror(errno);
    close(fd);
    return up;
}
}

const char* KtTestIpTool()
{
    static const char* const kPlaces[] = {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"};
    for (const char* place : kPlaces)
    {
        if (access(place, X_OK) == 0)
            return place;
    }
    return kPlaces[0];
}

// Returns only after the worker has set m_started, so m_ready, m_error and m_threadId are final by
// then and need no lock.
CTestNetNamespace::CTestNetNamespace()
    : m_taskDone(true), m_stop(false), m_started(false), m_ready(false), m_threadId(0)
{
    m_worker = std::thread(&CTestNetNamespace::_Work, this);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [this] { return m_started; });
}

CTestNetNamespace::~CTestNetNamespace()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

bool CTestNetNamespace::_Enter()
{
    m_threadId = static_cast<pid_t>(syscall(SYS_gettid));
    if (geteuid() != 0)
    {
        m_error = "the test does not run as root";
        return false;
    }
    if (unshare(CLONE_NEWNET) != 0)
    {
        m_error = std::string("unshare(CLONE_NEWNET): ") + strerror(errno);
        return false;
    }
    // The process's own namespace must be left behind before anything is changed.
    const ino_t own = NamespaceInode("/proc/thread-self/ns/net");
    // /proc/self shows the main thread's namespace and /proc/thread-self the caller's; equal
    // inodes mean the worker is still where it started.
    if (own == 0 || own == NamespaceInode("/proc/self/ns/net"))
    {
        m_error = "the worker thread did not get a namespace of its own";
        return false;
    }
    return BringLoopbackUp(m_error);
}

void CTestNetNamespace::_Work()
{
    const bool ready = _Enter();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ready = ready;
    m_started = true;
    m_wake.notify_all();
    while (true)
    {
        m_wake.wait(lock, [this] { return m_stop || !m_taskDone; });
        // A pending task goes before the stop flag, so its caller in Run is not left waiting.
        if (!m_taskDone)
        {
            std::function<void()> task = m_task;
            // The task runs without the lock; m_taskDone stays false meanwhile, so no other caller
            // can replace m_task.
            lock.unlock();
            task();
            lock.lock();
            m_taskDone = true;
            m_wake.notify_all();
            continue;
        }
        if (m_stop)
            return;
    }
}

void CTestNetNamespace::Run(const std::function<void()>& task)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [this] { return m_taskDone; });
    m_task = task;
    m_taskDone = false;
    m_wake.notify_all();
    m_wake.wait(lock, [this] { return m_taskDone; });
    // The lock is held and m_taskDone is true, so this cannot wipe a task still to be run; it
    // frees what the task captured.
    m_task = nullptr;
}

int CTestNetNamespace::Exec(const std::vector<std::string>& argv)
{
    if (!m_ready || argv.empty())
        return -1;
    // Stays -1 when the program cannot be started or is ended by a signal.
    int status = -1;
    Run([&] {
        std::vector<char*> arguments;
        for (const std::string& argument : argv)
            arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        pid_t child = 0;
        // The child inherits the namespace of the thread that spawns it, hence the call through
        // Run. The path is taken as given, without a search of PATH.
        if (posix_spawn(&child, arguments[0], nullptr, nullptr, arguments.data(), environ) != 0)
            return;
        int waitStatus = 0;
        if (waitpid(child, &waitStatus, 0) == child && WIFEXITED(waitStatus))
            status = WEXITSTATUS(waitStatus);
    });
    return status;
}

namespace
{
bool AwaitRunning(CTestNetNamespace& ns, const std::string& name)
{
    bool running = false;
    ns.Run([&] { running = AwaitRunning(name); });
    return running;
}
}

bool KtTestConnectVeth(CTestNetNamespace& a, const std::string& nameA, const std::string& cidrA,
                       CTestNetNamespace& b, const std::string& nameB, const std::string& cidrB)
{
    if (!a.IsReady() || !b.IsReady())
        return false;
    const std::string ip = KtTestIpTool();
    // The worker's thread id tells ip which namespace gets the peer. The chain stops at the first
    // failure, and the waits come last because a veth end runs only once both ends are up.
    return a.Exec({ip, "link", "add", nameA, "type", "veth", "peer", "name", nameB, "netns",
                   std::to_string(b.ThreadId())}) == 0 &&
           a.Exec({ip, "addr", "add", cidrA, "dev", nameA}) == 0 &&
           a.Exec({ip, "link", "set", nameA, "up"}) == 0 &&
           b.Exec({ip, "addr", "add", cidrB, "dev", nameB}) == 0 &&
           b.Exec({ip, "link", "set", nameB, "up"}) == 0 && AwaitRunning(a, nameA) && AwaitRunning(b, nameB);
}
