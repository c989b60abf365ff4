// A child process that runs alongside a test: the test can wait for its
// output, send it signals and collect its exit status (POSIX only).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qib::test {

class ChildProcess {
public:
    // Starts argv[0] (a path) with `env` added to the environment, in
    // `working_dir` unless it is empty; stdin is /dev/null, stdout and
    // stderr are collected.
    explicit ChildProcess(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& env = {},
                          const std::string& working_dir = {});
    // Kills the child (SIGKILL) if it is still running and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    void send_signal(int signal_number);

    // Collects output until stdout contains `text` (at or after byte `from`);
    // false on timeout or when the child closed its output without writing it.
    bool wait_for_output(std::string_view text, double timeout_seconds, std::size_t from = 0);
    // Collects output until the child ends; its exit status (128 + signal
    // when killed), or -1 when it is still running after the timeout.
    int wait_for_exit(double timeout_seconds);

    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    void collect(int timeout_ms);

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string out_;
    std::string err_;
    int status_ = -1;
};

}  // namespace qib::test
