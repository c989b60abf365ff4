/*
 * Keeps a process-wide list of titled tables. The benchmarks fill their cells through references
 * that summary_cell returns, and print_summary_tables writes every table as Markdown, with tables
 * and rows in the order they were first named. Each row keys its cells by column name, so the
 * order in which cells are filled does not matter.
 */
#include "bench/summary_table.h"

#include <algorithm>
#include <map>
#include <utility>

namespace qib::bench {

namespace {

// Rows stay in a vector so they print in first-use order; each row's map holds only the cells set
// so far.
struct Table {
    std::string title;
    std::vector<std::string> columns;
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> rows;
};

std::vector<Table>& tables() {
    static std::vector<Table> all;
    return all;
}

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

}  // namespace

std::string& summary_cell(const std::string& table, const std::vector<std::string>& columns,
                          const std::string& row, const std::string& column) {
    auto t = std::find_if(tables().begin(), tables().end(), [&](const Table& x) { return x.title == table; });
    // A table named again keeps the columns it was made with; the `columns` argument of later
    // calls is not looked at.
    if (t == tables().end()) t = tables().insert(tables().end(), Table{table, columns, {}});
    auto r = std::find_if(t->rows.begin(), t->rows.end(), [&](const auto& x) { return x.first == row; });
    if (r == t->rows.end()) {
        r = t->rows.insert(t->rows.end(), {row, {}});
        // A new row gets its own name in the first column, so it prints without the caller setting
        // that cell.
        r->second[t->columns.front()] = row;
    }
    return r->second[column];
}

void print_summary_tables(std::FILE* out) {
    for (const Table& table : tables()) {
        std::fprintf(out, "\n%s\n\n|", table.title.c_str());
        for (const auto& column : table.columns) std::fprintf(out, " %s |", column.c_str());
        std::fprintf(out, "\n|");
        for (std::size_t i = 0; i < table.columns.size(); ++i) std::fprintf(out, "---|");
        for (const auto& [key, cells] : table.rows) {
            std::fprintf(out, "\n|");
            for (const auto& column : table.columns) {
                const auto cell = cells.find(column);
                // A cell that was created but left empty prints as the dash, like one never
                // created.
                const bool filled = cell != cells.end() && !cell->second.empty();
                std::fprintf(out, " %s |", filled ? cell->second.c_str() : "–");
            }
        }
        std::fprintf(out, "\n");
    }
    std::fflush(out);
}

std::string format_seconds(double seconds) {
    if (seconds < 0.01) return format("%.2f ms", seconds * 1e3);
    if (seconds < 0.1) return format("%.1f ms", seconds * 1e3);
    if (seconds < 1) return format("%.0f ms", seconds * 1e3);
    if (seconds < 10) return format("%.2f s", seconds);
    if (seconds < 120) return format("%.0f s", seconds);
    return format("%.1f min", seconds / 60);
}

std::string format_bytes(double bytes) {
    if (bytes < 10e6) return format("%.1f MB", bytes / 1e6);
    if (bytes < 1e9) return format("%.0f MB", bytes / 1e6);
    return format("%.2f GB", bytes / 1e9);
}

std::string format_ratio(double ratio) { return format("%.2fx", ratio); }

}  // namespace qib::bench
