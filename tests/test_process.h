// Runs the built program as a user would: in a pipe, or in a pseudo-terminal.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct ProcessOptions {
    std::vector<std::string> args;       // after the program name
    std::string input;                   // written to standard input, then closed
    bool close_stdin = false;            // start with no standard input at all
    std::string stdin_file;              // standard input from this file instead ("/dev/zero")
    bool close_stdout = false;           // ... no standard output
    bool close_stderr = false;           // ... no standard error
    std::string cwd;                     // empty: the test's own
    // NAME=value pairs added or replaced; a NAME alone removes that variable.
    std::vector<std::string> env;
    rlim_t address_space_limit = 0;      // RLIMIT_AS when nonzero
    rlim_t file_size_limit = 0;          // RLIMIT_FSIZE in bytes when nonzero (ulimit -f)
    rlim_t stack_limit = 0;              // RLIMIT_STACK in bytes when nonzero (ulimit -s)
    bool as_nobody = false;              // drop root privileges before exec
    std::string stderr_file;             // send standard error to this file
    // Send standard output to this file instead of the pipe; "/dev/full" and
    // the like work too.
    std::string stdout_file;
    bool stdout_unread = false;          // a pipe whose reader has gone before the start
    // Once act_after appears on standard output and after_playing_ms have
    // passed: write late_input to standard input, or send signal_number.
    std::string act_after = "Playing...";
    int after_playing_ms = -1;
    std::string late_input;
    int signal_number = 0;
    // Created (empty) once the late input or signal has gone: what a
    // preloaded writer that holds its sync waits for (tests/slow_write.cpp).
    std::string release_file;
    std::function<void()> act;  // called then, before the late input or signal
    int timeout_ms = 180000;
};

struct ProcessResult {
    int status = -1;       // exit code, or 128 + signal number
    int killed_by = 0;     // the signal that ended the process, else 0
    std::string out;
    std::string err;
    int ms_after_action = -1;    // from the late input or signal to the exit
    int wait_cpu_ms = -1;        // processor time used between "Playing..." and the action
    std::chrono::steady_clock::time_point acted_at{};  // when the late input or signal was sent
};

ProcessResult run_process(const std::string& exe, const ProcessOptions& options);

// User plus system time used by a running process, in milliseconds.
int cpu_ms(pid_t pid);

// A program on a pseudo-terminal: standard input, output and error all on it.
class PtyProcess {
public:
    // stderr_file: when set, standard error goes there instead of the terminal.
    // job_control: run the program as a job of a small shell, in a process
    // group of its own that owns the terminal, so that Ctrl+Z stops it; the
    // shell prints "[stopped]" then, resumes it in the foreground, as fg
    // does, on resume_job(), and in the background, as bg does, on
    // resume_in_background(). When the job ends, the shell ends the same way:
    // with its exit status, or killed by its signal.
    PtyProcess(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
               const std::vector<std::string>& env, const std::string& stderr_file = "", bool job_control = false);
    ~PtyProcess();
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    // Reads terminal output until it contains text or timeout_ms passes.
    bool wait_for(const std::string& text, int timeout_ms, std::size_t from = 0);
    void type(const std::string& bytes);
    void signal(int sig);
    // Sends sig to the terminal's foreground process group, as the terminal
    // does for Ctrl+Z, without the output flush that comes with a typed key.
    void signal_foreground(int sig);
    void resume_job();
    void resume_in_background();
    // The program's process: the job under job_control, else the child.
    pid_t program_pid() const;
    // Waits for the exit, collecting output; status as in ProcessResult.
    int wait_exit(int timeout_ms);
    // After wait_exit: the signal that ended the process, else 0.
    int killed_by() const { return killed_by_; }
    const std::string& output() const { return output_; }
    // The terminal's modes as the program's side sees them.
    termios modes() const;

private:
    void read_available(int timeout_ms);
    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    bool job_control_ = false;
    int killed_by_ = 0;
    std::string output_;
};

// A fresh directory under the system's temporary directory, removed by
// the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);

// HOME and XDG_CONFIG_HOME pointing at dir, whose ALSA configuration makes the
// default device the given PCM definition.
std::vector<std::string> alsa_env(const TempDir& dir, const std::string& default_pcm);

// A PCM definition that writes what is played, raw, into capture (a file or
// a FIFO), for alsa_env.
std::string capturing_pcm(const std::string& capture);

// Reads fd (non-blocking) for up to ms, or until it has bytes or reaches its
// end (*ended then set); what came.
std::string read_for(int fd, int ms, std::size_t bytes, bool* ended = nullptr);
