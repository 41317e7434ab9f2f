// Programs run by tests: once to the end with their output collected, or in the
// background with their output in a log file; and tavix-sim as such a background program.
// Every wait is bounded.
#ifndef KT_TEST_PROGRAMS_H
#define KT_TEST_PROGRAMS_H

#include <sys/types.h>

#include <csignal>

#include <string>
#include <vector>

struct SRun
{
    int status = -1; // exit status, or -1 when the program did not end by itself
    std::string out;
    std::string err;
};

// Longest a program may run in RunProgram before it is killed.
constexpr int kProgramLimitMs = 60000;

// Runs a program with a fixed argument vector (no shell) and collects its output; bounded
// by kProgramLimitMs, after which it is killed.
SRun RunProgram(const std::vector<std::string>& args);

// Whether something accepts TCP connections on address, port 6677.
bool Accepts(const std::string& address);

// A program running in the background with its output in a log file; stopped with SIGTERM
// (SIGKILL when that does not end it) when the object goes, if it still runs.
class CBackground
{
public:
    CBackground(const std::vector<std::string>& args, const std::string& name);
    ~CBackground();
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    bool Running() const { return m_pid > 0; }
    // Sends signal and waits up to 10 s for the end; the exit status, or -1 when the
    // program did not exit by itself in time.
    int Stop(int signal);
    // Sends signal without waiting (SIGSTOP and SIGCONT, for instance).
    void Signal(int signal);
    // Waits up to 10 s for the program to end; its exit status, or -1.
    int Wait();
    // Waits up to 10 s until the log holds text.
    bool WaitForLog(const std::string& text) const;
    std::string Log() const;

private:
    std::string m_log;
    pid_t m_pid = -1;
};

// tavix-sim (at program) in the background on address with the given further arguments,
// stopped with SIGTERM when the object goes. Ready once its command port accepts.
class CTestSimProgram
{
public:
    CTestSimProgram(const std::string& program, const std::string& address, const std::vector<std::string>& arguments);
    bool Started() const { return m_program.Running() && Accepts(m_address); }
    // Stops the emulator with SIGTERM; its exit status, or -1.
    int Stop() { return m_program.Stop(SIGTERM); }
    std::string Log() const { return m_program.Log(); }
    const CBackground& Program() const { return m_program; }

private:
    std::string m_address;
    CBackground m_program;
};

#endif
