// run_process for Windows: the argument vector joined into one command line
// as CommandLineToArgvW splits it, the output read through pipes.
#include "tests/support/process.h"

#include <windows.h>

#include <stdexcept>
#include <thread>

#include "platform/wide_text.h"

namespace qib::test {

namespace {

// Quotes `argument` so that the C runtime and CommandLineToArgvW give it back
// unchanged: backslashes count only before a double quote.
std::wstring quoted(const std::wstring& argument) {
    // An argument that is not empty and holds no space, tab, newline, vertical tab or quote goes
    // through unquoted. The empty string still needs "" to stay an argument.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and then one more is added to escape it. Trace:
        // a\"b becomes "a\\\"b". Other backslashes stay as they are.
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(2 * backslashes, L'\\');
    out.push_back(L'"');
    return out;
}

struct Handle {
    HANDLE h = nullptr;
    ~Handle() {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// Reads until ReadFile fails or returns nothing, which happens once every write end is closed.
std::string read_all(HANDLE pipe) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    return text;
}

}  // namespace

std::wstring windows_command_line(const std::vector<std::string>& argv) {
    std::wstring line;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i > 0) line += L' ';
        // The program's name ends at its closing quote; no escapes there.
        line += i == 0 ? L"\"" + wide_from_utf8(argv[0]) + L"\"" : quoted(wide_from_utf8(argv[i]));
    }
    return line;
}

ProcessResult run_command_line(const std::wstring& program, std::wstring command_line,
                               const ProcessOptions& options) {
    // TRUE makes both pipe ends inheritable, and the next step takes that back for the read ends.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle out_read, out_write, err_read, err_write;
    if (!CreatePipe(&out_read.h, &out_write.h, &inherit, 0) || !CreatePipe(&err_read.h, &err_write.h, &inherit, 0)) {
        throw std::runtime_error("cannot create pipes");
    }
    // Only the write ends may go to the child. If it inherited a read end it would hold its own
    // pipe open.
    SetHandleInformation(out_read.h, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read.h, HANDLE_FLAG_INHERIT, 0);

    std::wstring environment;
    // With no additions the block stays empty and the child gets the parent's environment through
    // nullptr. Otherwise the current entries are copied and the additions follow, each ending in
    // NUL, with one more NUL closing the block.
    if (!options.env.empty()) {
        wchar_t* current = GetEnvironmentStringsW();
        for (const wchar_t* entry = current; *entry != L'\0'; entry += wcslen(entry) + 1) {
            environment.append(entry).push_back(L'\0');
        }
        FreeEnvironmentStringsW(current);
        for (const auto& [name, value] : options.env) {
            environment.append(wide_from_utf8(name + "=" + value)).push_back(L'\0');
        }
        environment.push_back(L'\0');
    }
    const std::wstring folder = options.working_dir.wstring();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // stdin is given no handle, so the child cannot block on input.
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = out_write.h;
    startup.hStdError = err_write.h;
    PROCESS_INFORMATION process{};
    // CreateProcessW can write into the command line buffer, which is why it takes command_line by
    // value and passes .data().
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT, environment.empty() ? nullptr : environment.data(),
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        throw std::runtime_error("cannot start a process: Windows error " + std::to_string(GetLastError()));
    }
    Handle process_handle{process.hProcess}, thread_handle{process.hThread};
    // Only the child holds the write ends now, so the reads end with it.
    CloseHandle(out_write.h);
    CloseHandle(err_write.h);
    out_write.h = err_write.h = nullptr;

    ProcessResult result;
    // Both pipes are read on threads at once, so a child filling one pipe never blocks while the
    // other is being read.
    std::thread out_reader([&] { result.out = read_all(out_read.h); });
    std::thread err_reader([&] { result.err = read_all(err_read.h); });
    const DWORD timeout = static_cast<DWORD>(options.timeout_seconds * 1000);
    // On timeout the child is ended with exit code 137, the same value a SIGKILL gives on POSIX.
    // The joins then end once its pipes close.
    if (WaitForSingleObject(process.hProcess, timeout) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 137);
    out_reader.join();
    err_reader.join();
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    // The unsigned exit code is stored as an int, so codes of 2^31 and above become negative.
    result.status = static_cast<int>(status);
    return result;
}

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    return run_command_line(wide_from_utf8(argv.at(0)), windows_command_line(argv), options);
}

std::filesystem::path beside_test_program(const std::string& file_name) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // GetModuleFileNameW returns the full buffer size when it cut the path short. The loop
        // then doubles the buffer, 260, 520 and so on, until the length fits.
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) throw std::runtime_error("cannot find the test program's path");
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::filesystem::path(buffer).parent_path() / file_name;
}

}  // namespace qib::test
