/*
 * Starts the program in a child process, feeds it input or signals, collects what it prints and
 * decodes how it ended. There are two routes: run_process does a whole run over pipes in one call,
 * while PtyProcess keeps a terminal session open that a test drives step by step. Both fork,
 * arrange descriptors and finish in exec_child, and both turn the wait status into a number with
 * decode_status. With job control a small shell process stands between PtyProcess and the program,
 * steered by SIGUSR1 and SIGUSR2. The helpers at the end make temporary directories, files and
 * ALSA configurations for such runs.
 */
#include "test_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

// Inherited entries come first, without those an override names; then the overrides that carry a
// value. With HOME=/a inherited, the override "HOME=/b" leaves just /b, and "HOME" alone leaves no
// HOME.
std::vector<std::string> merged_environment(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& o : overrides) replaced = replaced || o.substr(0, o.find('=')) == name;
        if (!replaced) env.push_back(entry);
    }
    for (const std::string& o : overrides) {
        if (o.find('=') != std::string::npos) env.push_back(o);  // a name alone: removed
    }
    return env;
}

// The pointers borrow the strings' own buffers, so the strings must outlive the result and stay
// unchanged. The null at the end is what execve needs to find the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Death by SIGTERM (15) gives 128 + 15 = 143, the number a shell reports. A status that is neither
// an exit nor a death gives -1.
int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Waits for pid up to timeout_ms, then kills it; *killed_by is as in
// ProcessResult.
int reap(pid_t pid, int timeout_ms, int* killed_by) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            *killed_by = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            return decode_status(status);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // SIGKILL cannot be caught, so the blocking wait after it ends and leaves no zombie.
            // The caller sees a timeout as -1, and *killed_by keeps the value it had.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(2000);
    }
}

// Runs in the forked child and never returns. The string vectors live here until execve has copied
// them. _exit, unlike exit, skips the exit handlers and the stdio buffers the child inherited from
// the test.
[[noreturn]] void exec_child(const std::string& exe, const std::vector<std::string>& args,
                             const std::vector<std::string>& env_overrides) {
    std::vector<std::string> argv_strings{exe};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<std::string> env_strings = merged_environment(env_overrides);
    std::vector<char*> argv = pointers(argv_strings);
    std::vector<char*> envp = pointers(env_strings);
    // No test wants the core file of a program it ends with SIGQUIT or SIGABRT.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    execve(exe.c_str(), argv.data(), envp.data());
    _exit(127);
}

}  // namespace

int cpu_ms(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The second field is the program's name in parentheses, which may itself hold spaces or
    // parentheses, so counting starts after the last ')'. An unreadable file reads as empty and
    // gives -1.
    const std::size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close_paren + 2));
    std::string field;
    long utime = 0, stime = 0;
    // The text after the name starts at field 3; fields 14 and 15 are user and system time in
    // clock ticks. At 100 ticks a second, 25 + 5 ticks make 300 ms.
    for (int k = 3; k <= 15 && fields >> field; ++k) {
        if (k == 14) utime = std::stol(field);
        if (k == 15) stime = std::stol(field);
    }
    return static_cast<int>((utime + stime) * 1000 / sysconf(_SC_CLK_TCK));
}

// The child sets up its descriptors, directory, limits and user, then execs; a setup step that
// fails with its own exit code, 123 to 126, shows up in result.status. The parent meanwhile writes
// the input, polls both outputs, performs the late action when its time comes, and reaps the
// child.
ProcessResult run_process(const std::string& exe, const ProcessOptions& options) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        if (!options.stdin_file.empty()) {
            const int fd = open(options.stdin_file.c_str(), O_RDONLY);
            if (fd < 0) _exit(123);
            dup2(fd, STDIN_FILENO);
            close(fd);
        }
        if (!options.stdout_file.empty()) {
            const int fd = open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, STDOUT_FILENO);
            close(fd);
        } else if (options.stdout_unread) {
            int unread[2];
            if (pipe(unread) != 0) _exit(124);
            // With both original ends closed, standard output is the write end of a pipe that has
            // no reader, so the program's first write to it already fails.
            dup2(unread[1], STDOUT_FILENO);
            close(unread[0]);
            close(unread[1]);
        } else {
            dup2(out[1], STDOUT_FILENO);
        }
        if (options.stderr_file.empty()) {
            dup2(err[1], STDERR_FILENO);
        } else {
            const int fd = open(options.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
        // The child must not keep in[1]: holding a write end of its own input, it would never see
        // end of file there.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (options.close_stdin) close(STDIN_FILENO);
        if (options.close_stdout) close(STDOUT_FILENO);
        if (options.close_stderr) close(STDERR_FILENO);
        // Comes after the redirections, so relative file names in the options refer to the test's
        // directory, while a relative exe is looked up from cwd.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        if (options.address_space_limit != 0) {
            const rlimit limit{options.address_space_limit, options.address_space_limit};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (options.file_size_limit != 0) {
            const rlimit limit{options.file_size_limit, options.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.stack_limit != 0) {
            const rlimit limit{options.stack_limit, options.stack_limit};
            setrlimit(RLIMIT_STACK, &limit);
        }
        // The group goes first: once the user is no longer root, the process may not change its
        // group.
        if (options.as_nobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
        exec_child(exe, options.args, options.env);
    }
    close(in[0]);
    // While the parent held the write ends of the output pipes, reading them would never reach end
    // of file, even after the child's exit.
    close(out[1]);
    close(err[1]);
    // A program that exits without reading its input then makes write fail, which ends write_all,
    // instead of killing the test.
    signal(SIGPIPE, SIG_IGN);
    auto write_all = [&](const std::string& bytes) {
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = write(in[1], bytes.data() + written, bytes.size() - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
    };
    write_all(options.input);
    const bool late_action = options.after_playing_ms >= 0;
    // Without a late action the program sees end of file right after the input. With one, its
    // input stays open until the action.
    if (!late_action) close(in[1]);

    using Clock = std::chrono::steady_clock;
    Clock::time_point playing_seen{}, acted{};
    bool seen = false, done_action = false;
    int cpu_at_playing = 0;
    ProcessResult result;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeout_ms);
    while (open_count > 0 && std::chrono::steady_clock::now() < deadline) {
        // Searches the whole output so far, so a marker split between two reads is still found.
        if (late_action && !seen && result.out.find(options.act_after) != std::string::npos) {
            seen = true;
            playing_seen = Clock::now();
            cpu_at_playing = cpu_ms(pid);
        }
        if (seen && !done_action &&
            Clock::now() - playing_seen >= std::chrono::milliseconds(options.after_playing_ms)) {
            // Taken before the action, so the figure covers the waiting and not the work of
            // ending.
            result.wait_cpu_ms = cpu_ms(pid) - cpu_at_playing;
            if (options.act) options.act();
            if (options.signal_number != 0) kill(pid, options.signal_number);
            write_all(options.late_input);
            close(in[1]);
            if (!options.release_file.empty()) write_file(options.release_file, "");
            done_action = true;
            acted = Clock::now();
        }
        // The short timeout brings the loop back to its time checks even when the program prints
        // nothing.
        if (poll(fds, 2, 5) <= 0) continue;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            char buf[4096];
            const ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[k]->append(buf, static_cast<std::size_t>(n));
            } else {
                close(fds[k].fd);
                // poll skips negative descriptors, so a finished stream no longer wakes the loop
                // while the other one is still read.
                fds[k].fd = -1;
                --open_count;
            }
        }
    }
    for (pollfd& p : fds) {
        if (p.fd >= 0) close(p.fd);
    }
    // The marker never came or the delay did not run out; closing the input lets a program waiting
    // on it see end of file.
    if (late_action && !done_action) close(in[1]);
    // Standard output closed, or sent to a file, ends the loop above at once:
    // the program may still be rendering.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The program gets what is left of the timeout, but at least 5 seconds: if the outputs close
    // after 2 of 180 seconds, it has 178 more.
    result.status = reap(pid, std::max(5000, static_cast<int>(left.count())), &result.killed_by);
    result.acted_at = acted;
    if (done_action) {
        result.ms_after_action =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - acted).count());
    }
    return result;
}

namespace {

// What a shell does for a job, reduced to what the tests need.
[[noreturn]] void run_as_job(const std::string& exe, const std::vector<std::string>& args,
                             const std::vector<std::string>& env) {
    signal(SIGTTOU, SIG_IGN);  // the shell takes the terminal back from the background
    sigset_t control;
    sigemptyset(&control);
    sigaddset(&control, SIGUSR1);  // fg
    sigaddset(&control, SIGUSR2);  // bg
    sigaddset(&control, SIGCHLD);
    // Blocked signals stay pending until sigtimedwait takes them; unblocked, SIGUSR1 or SIGUSR2
    // would kill this shell. Blocking before the fork also keeps the SIGCHLD of a job that ends at
    // once.
    sigprocmask(SIG_BLOCK, &control, nullptr);
    const pid_t job = fork();
    if (job == 0) {
        // Parent and child both set the group and hand over the terminal, so the order in which
        // they run after the fork does not matter.
        setpgid(0, 0);
        tcsetpgrp(STDIN_FILENO, getpid());
        // Only after tcsetpgrp, which from a background group would otherwise stop the caller.
        // Ignored and blocked signals survive exec, so both are undone for the program.
        signal(SIGTTOU, SIG_DFL);
        sigprocmask(SIG_UNBLOCK, &control, nullptr);
        exec_child(exe, args, env);
    }
    setpgid(job, job);
    tcsetpgrp(STDIN_FILENO, job);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(job, &status, WNOHANG | WUNTRACED);
        if (r == job && WIFSTOPPED(status)) {
            // Taken back before the note is printed: a test that has seen "[stopped]" finds the
            // shell in the foreground.
            tcsetpgrp(STDIN_FILENO, getpgrp());
            static const char note[] = "[stopped]\r\n";
            if (write(STDOUT_FILENO, note, sizeof note - 1) < 0) _exit(121);
        } else if (r == job && WIFSIGNALED(status)) {
            // The shell dies by the job's signal, so that wait_exit sees the same death as if the
            // program were its direct child.
            signal(WTERMSIG(status), SIG_DFL);
            raise(WTERMSIG(status));
            _exit(122);
        } else if (r == job) {
            _exit(decode_status(status));
        } else if (r != 0) {
            _exit(120);
        }
        const timespec tick{0, 20000000};
        // Returns early on a request or a change in the job, else after 20 ms, and the loop looks
        // at the job again.
        const int sig = sigtimedwait(&control, nullptr, &tick);
        // For fg the terminal is handed over before SIGCONT, so the job wakes up in the
        // foreground. For bg the job is just continued.
        if (sig == SIGUSR1) tcsetpgrp(STDIN_FILENO, job);
        if (sig == SIGUSR1 || sig == SIGUSR2) kill(-job, SIGCONT);
    }
}

}  // namespace

// The parent keeps the slave side open too: modes() can then be read after the program has exited,
// and the terminal does not hang up at that moment.
PtyProcess::PtyProcess(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                       const std::vector<std::string>& env, const std::string& stderr_file, bool job_control) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        close(master_);
        // A new session has no controlling terminal, which lets the next call make the slave one.
        // Without that, a typed Ctrl+C would raise no signal.
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, STDIN_FILENO);
        dup2(slave_, STDOUT_FILENO);
        if (stderr_file.empty()) {
            dup2(slave_, STDERR_FILENO);
        } else {
            const int fd = open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
        close(slave_);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        if (job_control) run_as_job(exe, args, env);
        exec_child(exe, args, env);
    }
    job_control_ = job_control;
}

// Meant for job_control, where pid_ is the shell that waits for this signal; otherwise it would
// reach the program itself.
void PtyProcess::resume_job() {
    kill(pid_, SIGUSR1);
}

void PtyProcess::resume_in_background() {
    kill(pid_, SIGUSR2);
}

pid_t PtyProcess::program_pid() const {
    if (!job_control_) return pid_;
    // The shell's only child.
    const std::string tid = std::to_string(pid_);
    // The shell may not have forked yet, so this retries for about a second (100 times 10 ms)
    // before giving -1.
    for (int k = 0; k < 100; ++k) {
        const std::string children = read_file("/proc/" + tid + "/task/" + tid + "/children");
        if (!children.empty()) return static_cast<pid_t>(std::stol(children));
        usleep(10000);
    }
    return -1;
}

PtyProcess::~PtyProcess() {
    // wait_exit sets pid_ to -1 once it has reaped the process, so a number the system may have
    // reused is not killed here.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(slave_);
}

void PtyProcess::read_available(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) output_.append(buf, static_cast<std::size_t>(n));
}

// Text that has already arrived counts, even with a timeout of 0. To wait for a new occurrence,
// pass the output's size before the triggering step as from.
bool PtyProcess::wait_for(const std::string& text, int timeout_ms, std::size_t from) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (output_.find(text, from) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        read_available(50);
    }
    return true;
}

// Bytes written to the master arrive as keystrokes: "\x03" becomes SIGINT for the foreground group
// while the terminal has ISIG set.
void PtyProcess::type(const std::string& bytes) {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("write to terminal");
    }
}

void PtyProcess::signal(int sig) {
    kill(pid_, sig);
}

void PtyProcess::signal_foreground(int sig) {
    const pid_t group = tcgetpgrp(master_);
    // A negative number addresses the whole group. Zero must not get through, as kill would then
    // signal the test's own group.
    if (group > 0) kill(-group, sig);
}

// Keeps reading while it waits, so a program with much to print does not block on a full terminal.
// A timeout gives -1 and leaves the process running, so a test can check that it is still alive
// and call again.
int PtyProcess::wait_exit(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    for (;;) {
        read_available(10);
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            read_available(10);
            killed_by_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            return decode_status(status);
        }
        if (std::chrono::steady_clock::now() > deadline) return -1;
    }
}

termios PtyProcess::modes() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tallowmerrin-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
    // mkdtemp makes the directory for its owner alone; a program run with as_nobody must be able
    // to enter it.
    chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken away the owner's rights, which would block the removal. The error_code
    // forms keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened gives an empty string, just like an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool file_exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> alsa_env(const TempDir& dir, const std::string& default_pcm) {
    // The "!" makes ALSA replace its own default device instead of merging the two definitions.
    const std::string config = "pcm.!default " + default_pcm + "\n";
    write_file(dir.file(".asoundrc"), config);
    std::filesystem::create_directories(dir.file("alsa"));
    write_file(dir.file("alsa/asoundrc"), config);
    return {"HOME=" + dir.path(), "XDG_CONFIG_HOME=" + dir.path()};
}

std::string capturing_pcm(const std::string& capture) {
    return "{ type file slave.pcm \"null\" file \"" + capture + "\" format \"raw\" }";
}

// The result can be longer than bytes, since a whole chunk is appended before the size is checked.
// On a FIFO, read gives 0 while no writer has it open, which counts as the end when ended is
// given; with a null ended the loop goes on until the deadline.
std::string read_for(int fd, int ms, std::size_t bytes, bool* ended) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buf[65536];
    while (got.size() < bytes && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 10);
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        if (n == 0 && ended != nullptr) {
            *ended = true;
            break;
        }
    }
    return got;
}
