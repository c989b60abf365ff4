/*
 * Runs a benchmark program: a "--measure" invocation returns at once; otherwise the program's own
 * flags are taken out of argv before Google Benchmark parses the rest, and the benchmarks are
 * registered, run and summarised.
 */
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/child_run.h"
#include "bench/summary_table.h"

namespace qib::bench {

int run_benchmark_program(int argc, char** argv, void (*register_benchmarks)(bool long_pieces)) {
    // Checked before any other flag, since a measuring copy only starts its command and must run
    // no benchmarks.
    if (const auto status = measure_if_asked(argc, argv)) return *status;
    bool long_pieces = false;
    const char* summary_out = nullptr;
    int kept = 1;
    // Own flags are removed by compacting argv in place, so ReportUnrecognizedArguments sees only
    // the rest.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--long") == 0) {
            long_pieces = true;
        } else if (std::strncmp(argv[i], "--summary_out=", 14) == 0) {
            summary_out = argv[i] + 14;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    register_benchmarks(long_pieces);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_summary_tables(stdout);
    if (summary_out != nullptr) {
        std::FILE* out = std::fopen(summary_out, "w");
        if (out == nullptr) {
            std::fprintf(stderr, "cannot write %s\n", summary_out);
            return 1;
        }
        print_summary_tables(out);
        // A failed close can mean the table never reached the file, so it fails the program too.
        if (std::fclose(out) != 0) return 1;
    }
    return 0;
}

// Example: 240 gives "4 min", 30 gives "30 s"; %g drops trailing zeros.
std::string piece_label(double seconds) {
    char text[32];
    if (seconds < 60) {
        std::snprintf(text, sizeof text, "%g s", seconds);
    } else {
        std::snprintf(text, sizeof text, "%g min", seconds / 60);
    }
    return text;
}

}  // namespace qib::bench
