/*
 * Starts programs for tests with posix_spawn, without a shell. RunProgram waits for the end and
 * collects output and exit status, killing a program that exceeds the time limit. CBackground
 * leaves its program running with both output streams in a log file, which WaitForLog polls, and
 * stops it on destruction. CTestSimProgram builds on it and holds the test back until the program
 * accepts connections at its address.
 */
#include "support/TestPrograms.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "support/TestFiles.h"

extern char** environ;

SRun RunProgram(const std::vector<std::string>& args)
{
    SRun run;
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the pipe ends themselves out of the child; the copies made by dup2 on
    // its stdout and stderr stay open.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends, or the reads below would never see the end of the
    // output.
    close(outPipe[1]);
    close(errPipe[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProgramLimitMs);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    // After a failed spawn there is nothing to read, so the loop is skipped and run keeps its
    // initial status.
    int open = spawned == 0 ? 2 : 0;
    bool killed = false;
    while (open > 0)
    {
        // Checked at least about every 200 ms, the poll timeout. After the kill the loop goes on
        // until both pipes end, so output written before it is kept.
        if (std::chrono::steady_clock::now() > deadline && !killed)
        {
            kill(pid, SIGKILL);
            killed = true;
        }
        if (poll(fds, 2, 200) < 0)
            break;
        for (int i = 0; i < 2; ++i)
        {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0)
                sinks[i]->append(buffer, static_cast<size_t>(got));
            else
            {
                // poll ignores negative descriptors, so the other pipe can be read on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    // The child is reaped in any case once it was spawned, but a killed run does not get an exit
    // status.
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && !killed)
        run.status = WEXITSTATUS(status);
    return run;
}

// Makes a real connection and drops it at once, so the program being probed sees a client come and
// go.
bool Accepts(const std::string& address)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(6677);
    inet_pton(AF_INET, address.c_str(), &target.sin_addr);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
    close(fd);
    return connected;
}

CBackground::CBackground(const std::vector<std::string>& args, const std::string& name)
    : m_log(TempPath("bg_" + name + ".log"))
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A file, unlike a pipe, needs no reader, so the program cannot block on its output. stderr is
    // duplicated after the open so that both streams go to it.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

CBackground::~CBackground()
{
    // Stop also returns -1 for a program that was ended by the signal. Wait clears m_pid once the
    // child is reaped, so the second test of m_pid leaves only a program that is still running to
    // be killed.
    if (m_pid > 0 && Stop(SIGTERM) < 0 && m_pid > 0)
    {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    std::remove(m_log.c_str());
}

int CBackground::Stop(int signal)
{
    if (m_pid <= 0)
        return -1;
    kill(m_pid, signal);
    return Wait();
}

void CBackground::Signal(int signal)
{
    if (m_pid > 0)
        kill(m_pid, signal);
}

// Polls for about 10 seconds (200 * 50 ms). Clearing m_pid after reaping keeps later signals from
// reaching a process that was given the same id. On a timeout m_pid stays set, so the caller can
// try again.
int CBackground::Wait()
{
    if (m_pid <= 0)
        return -1;
    int status = 0;
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        if (waitpid(m_pid, &status, WNOHANG) == m_pid)
        {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

// Reads the whole log each time, so text written before the call is found too. Gives up after
// about 10 seconds.
bool CBackground::WaitForLog(const std::string& text) const
{
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        if (Log().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string CBackground::Log() const
{
    return ReadFile(m_log);
}

namespace
{
std::vector<std::string> SimArguments(const std::string& program, const std::string& address,
                                      const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = {program, "--address", address};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return args;
}
} // namespace

// Waits up to about 5 seconds (100 * 50 ms) and ends early when the program is no longer running.
// It reports neither outcome. The address is part of the log name, which keeps the logs of
// programs at different addresses apart.
CTestSimProgram::CTestSimProgram(const std::string& program, const std::string& address,
                                 const std::vector<std::string>& arguments)
    : m_address(address), m_program(SimArguments(program, address, arguments), "sim_" + address)
{
    for (int attempt = 0; attempt < 100 && m_program.Running() && !Accepts(address); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}
