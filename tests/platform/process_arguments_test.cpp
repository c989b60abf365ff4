// The command line reaches a program as UTF-8 text: on POSIX the bytes as
// given, on Windows the wide command line split by CommandLineToArgvW. A
// program of our own prints what it was given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/paths.h"
#include "tests/support/process.h"

namespace qib {
namespace {

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The probe's lines, each argument's UTF-8 in hex or "none".
std::vector<std::string> lines_of(std::string text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();  // Windows' text mode
        lines.push_back(line);
    }
    return lines;
}

const std::string kProbe = path_to_utf8(test::beside_test_program(QIB_ARGUMENT_PROBE_FILE_NAME));

TEST(ProcessArguments, ArgumentsArriveAsTheirUtf8Text) {
    const std::vector<std::string> args{
        "plain", "with space", "", "Motörhead – Ça ira", "日本語 🎵.qib", "quote\"inside", "\"quoted\"",
        "back\\slash", "trailing backslash\\", "two\\\\\"quote", "tab\there", "--title=a b"};
    std::vector<std::string> argv{kProbe};
    argv.insert(argv.end(), args.begin(), args.end());
    const test::ProcessResult r = test::run_process(argv);
    EXPECT_EQ(r.status, static_cast<int>(argv.size())) << r.err;
    std::vector<std::string> expected;
    for (const std::string& arg : args) expected.push_back(hex(arg));
    EXPECT_EQ(lines_of(r.out), expected);
}

// An argument that is no Unicode text arrives as nothing, so the program can
// say so: bytes that are not UTF-8 on POSIX, an unpaired surrogate in the
// wide command line on Windows.
TEST(ProcessArguments, AnArgumentThatIsNotTextArrivesAsNothing) {
#ifdef _WIN32
    std::wstring line = test::windows_command_line({kProbe, "a"});
    line += L" bad";
    line.push_back(static_cast<wchar_t>(0xD800));
    line += L" z";
    const test::ProcessResult r = test::run_command_line(path_from_utf8(kProbe).wstring(), line);
#else
    const test::ProcessResult r = test::run_process({kProbe, "a", "bad\xFF", "z"});
#endif
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{hex("a"), "none", hex("z")}));
}

}  // namespace
}  // namespace qib
