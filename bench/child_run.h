// Running a program as a child of a benchmark and measuring it: wall time,
// exit status and peak resident memory as the kernel reports it.
//
// A child's peak RSS starts from the resident size of the process it was
// forked from, and a benchmark holds large buffers itself. So the program is
// started through a fresh copy of the benchmark executable ("--measure"),
// which starts it and writes its figures to a file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qib::bench {

struct ChildRun {
    double seconds = 0;
    double peak_rss_bytes = 0;
    int status = -1;  // exit status, or 128 when the program did not exit normally
};

// Runs `command` (argv[0] is looked up on PATH) with its output discarded;
// with `cpus` above 0, on CPUs 0 to cpus - 1 only, as `taskset` would.
// Throws std::runtime_error when it cannot be started or measured.
ChildRun run_measured(const std::vector<std::string>& command, int cpus = 0);

// The "--measure" side, to be called first in the benchmark's main: the
// exit status for that invocation, or nothing for a normal run.
std::optional<int> measure_if_asked(int argc, char** argv);

}  // namespace qib::bench
