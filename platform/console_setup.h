#pragma once

namespace qib {

// Makes the console show UTF-8 text (a no-op where it already does) and
// stops a closed output pipe from killing the process, so a failed write
// turns into an error the program can report.
void prepare_platform_console();

}  // namespace qib
