/*
 * Measures a command through a second copy of this executable: run_measured spawns it with
 * "--measure", a report path and a CPU count; in that copy measure_if_asked sees the flag, and
 * measure_child forks, pins and execs the command, takes its time, peak RSS and status from wait4,
 * and writes them to the report, which run_measured reads back and deletes.
 */
#include "bench/child_run.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace qib::bench {

namespace {

constexpr const char* kMeasureFlag = "--measure";

// Runs argv in a child on `cpus` CPUs (all when 0) and writes
// "<seconds> <peak RSS KiB> <status>" to `report`.
int measure_child(const char* report, int cpus, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    // Failures in the child leave with _exit, running none of the parent's exit handlers: 126 when
    // the CPUs cannot be set, 127 when the command cannot be started.
    if (pid == 0) {
        if (cpus > 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu = 0; cpu < cpus; ++cpu) CPU_SET(cpu, &set);
            if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(126);
        }
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 returns the child's own resource usage, so ru_maxrss is its peak rather than this
    // process's.
    wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::FILE* out = std::fopen(report, "w");
    if (out == nullptr) return 1;
    std::fprintf(out, "%.9f %ld %d\n", seconds, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128);
    return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

ChildRun run_measured(const std::vector<std::string>& command, int cpus) {
    const std::string report =
        (std::filesystem::temp_directory_path() / ("qib_bench_run_" + std::to_string(getpid()))).string();
    // /proc/self/exe restarts this very executable; the flag, report path and CPU count sit at
    // argv[1] to argv[3] and the command from argv[4] on, as measure_if_asked reads them.
    std::vector<std::string> argv{"/proc/self/exe", kMeasureFlag, report, std::to_string(cpus)};
    argv.insert(argv.end(), command.begin(), command.end());
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + command.at(0));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ChildRun result;
    long rss_kib = 0;
    std::FILE* in = std::fopen(report.c_str(), "r");
    // All three fields must parse; a missing or short report means the measurement failed.
    const bool read = in != nullptr && std::fscanf(in, "%lf %ld %d", &result.seconds, &rss_kib, &result.status) == 3;
    if (in != nullptr) std::fclose(in);
    std::filesystem::remove(report);
    if (!read) throw std::runtime_error("no report from " + command.at(0));
    result.peak_rss_bytes = static_cast<double>(rss_kib) * 1024.0;
    return result;
}

std::optional<int> measure_if_asked(int argc, char** argv) {
    // An argc of at least 5 ensures a command follows the three measuring arguments.
    if (argc >= 5 && std::string(argv[1]) == kMeasureFlag) return measure_child(argv[2], std::atoi(argv[3]), argv + 4);
    return std::nullopt;
}

}  // namespace qib::bench
