#include "platform/process_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/wide_text.h"

namespace qib {

// The narrow argv holds the ANSI code page; the wide command line holds
// every character the user typed; an unpaired surrogate is no text.
std::vector<Result<std::string>> process_arguments(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<Result<std::string>> args;
    for (int i = 0; wide != nullptr && i < count; ++i) args.push_back(utf8_from_wide(wide[i]));
    LocalFree(wide);
    return args;
}

}  // namespace qib
