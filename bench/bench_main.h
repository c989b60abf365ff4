// The main of a benchmark program that compares whole commands: answers the
// child-measuring invocation, registers the benchmarks (those on the hour-long
// piece only with "--long", since making and running them takes minutes),
// runs them and prints the summary tables (to the file named by
// "--summary_out=PATH" as well).
#pragma once

#include <string>

namespace qib::bench {

int run_benchmark_program(int argc, char** argv, void (*register_benchmarks)(bool long_pieces));

// "1 s", "4 min", "60 min"
std::string piece_label(double seconds);

}  // namespace qib::bench
