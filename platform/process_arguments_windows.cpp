#include "platform/process_arguments.h"

#include <windows.h>
#include <shellapi.h>

namespace qib {

namespace {

// UTF-16 to UTF-8; unpaired surrogates are not Unicode text.
std::optional<std::string> to_utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, out.data(), size, nullptr, nullptr);
    out.pop_back();  // the terminator
    return out;
}

}  // namespace

// The narrow argv holds the ANSI code page; the wide command line holds
// every character the user typed.
std::vector<std::optional<std::string>> process_arguments(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::optional<std::string>> args;
    for (int i = 0; wide != nullptr && i < count; ++i) args.push_back(to_utf8(wide[i]));
    LocalFree(wide);
    return args;
}

}  // namespace qib
