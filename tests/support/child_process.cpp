/*
 * Runs a program in a forked child whose stdout and stderr go into pipes that the parent reads
 * into strings. collect polls both pipes and drains whatever is ready. wait_for_output and
 * wait_for_exit call it in short slices until their condition or deadline, and the pipes keep
 * being emptied while the test waits. status_ stays -1 until waitpid has reaped the child.
 * send_signal and the destructor both check it before touching the pid.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace qib::test {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadline_after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(seconds));
}

// Reads what is there; closes and forgets `fd` at end of file.
void drain(int& fd, std::string& into) {
    // One read per call, of at most 64 KiB. Callers loop through collect until they get what they
    // need.
    char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
        into.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(fd);
        fd = -1;
    }
}

// A killed child maps to 128 + signal, so SIGKILL (9) gives 137. A status that is neither exit nor
// signal gives -1.
int decode_status(int wstatus) {
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::pair<std::string, std::string>>& env,
                           const std::string& working_dir) {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
    if (pipe(err_pipe) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        throw std::runtime_error("pipe failed");
    }
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // From here on this is the child: write ends become fds 1 and 2 and stdin reads /dev/null. Any
    // failure before or at execv leaves with _exit(127).
    if (pid_ == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        close(out_pipe[0]);
        close(err_pipe[0]);
        if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) _exit(127);
        // The test runner may block or ignore SIGINT; the child starts clean.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGINT, SIG_DFL);
        for (const auto& [key, value] : env) setenv(key.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv does no PATH search, so argv[0] must be a path to the program.
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent closes its write ends so that end of file arrives once the child and any
    // descendants have closed theirs.
    close(out_pipe[1]);
    close(err_pipe[1]);
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
}

ChildProcess::~ChildProcess() {
    // Kills only a child that has not been reaped, then waits for it so no zombie is left.
    if (status_ < 0 && pid_ > 0) {
        kill(pid_, SIGKILL);
        int wstatus = 0;
        waitpid(pid_, &wstatus, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
}

void ChildProcess::send_signal(int signal_number) {
    // No signal once the child is reaped, because its pid may already belong to another process.
    if (status_ < 0) kill(pid_, signal_number);
}

void ChildProcess::collect(int timeout_ms) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    // Returns on timeout or poll error. POLLHUP and POLLERR also lead to drain, so a closed pipe
    // is noticed and closed.
    if (poll(fds, 2, timeout_ms) <= 0) return;
    if (out_fd_ >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) drain(out_fd_, out_);
    if (err_fd_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) drain(err_fd_, err_);
}

bool ChildProcess::wait_for_output(std::string_view text, double timeout_seconds, std::size_t from) {
    const auto deadline = deadline_after(timeout_seconds);
    // Searches the whole collected stdout from byte `from`, so text that arrived before this call
    // also counts.
    while (out_.find(text, from) == std::string::npos) {
        if (out_fd_ < 0 || Clock::now() > deadline) return false;
        collect(10);
    }
    return true;
}

int ChildProcess::wait_for_exit(double timeout_seconds) {
    const auto deadline = deadline_after(timeout_seconds);
    // Reading while waiting keeps a full pipe from blocking the child's writes. Once both pipes
    // are closed it only sleeps 2 ms between waitpid checks.
    while (status_ < 0) {
        if (out_fd_ >= 0 || err_fd_ >= 0) {
            collect(10);
        } else {
            usleep(2000);
        }
        int wstatus = 0;
        if (waitpid(pid_, &wstatus, WNOHANG) == pid_) {
            status_ = decode_status(wstatus);
        } else if (Clock::now() > deadline) {
            return -1;
        }
    }
    // The rest of its output; a descendant still holding the pipes is not awaited.
    const auto drained = deadline_after(1.0);
    while ((out_fd_ >= 0 || err_fd_ >= 0) && Clock::now() < drained) collect(10);
    return status_;
}

}  // namespace qib::test
