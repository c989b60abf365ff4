// Tables the benchmarks fill cell by cell as they run and the program prints
// at its end in Markdown, ready for the README. A table's rows appear in the
// order they were first touched; cells never filled print as "–".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace qib::bench {

// The cell of table `table` (made with `columns` the first time it is
// named) in the row whose first column is `row`. Not thread-safe.
std::string& summary_cell(const std::string& table, const std::vector<std::string>& columns,
                          const std::string& row, const std::string& column);

void print_summary_tables(std::FILE* out);

// "9.12 ms", "212 ms", "3.41 s", "61 s", "17.3 min"
std::string format_seconds(double seconds);
// "5.2 MB", "108 MB", "1.93 GB"
std::string format_bytes(double bytes);
// "0.74x"
std::string format_ratio(double ratio);

}  // namespace qib::bench
