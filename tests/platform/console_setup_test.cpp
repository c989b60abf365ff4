// The console after the programs' set-up: a closed output pipe is an error
// the program can report, never the end of the process (POSIX would send
// SIGPIPE), and on Windows a console shows UTF-8.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "platform/console_setup.h"
#include "support/on_windows.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace qib {
namespace {

TEST(ConsoleSetup, WritingToAClosedPipeFailsWithoutEndingTheProcess) {
    prepare_platform_console();
    int ends[2];
#ifdef _WIN32
    ASSERT_EQ(_pipe(ends, 4096, _O_BINARY), 0);
#else
    ASSERT_EQ(pipe(ends), 0);
#endif
    close(ends[0]);
    errno = 0;
    EXPECT_EQ(write(ends[1], "x", 1), -1);
    // Windows has no signal to ignore; its C runtime gives EINVAL under Wine.
    if (test::kOnWindows) {
        EXPECT_NE(errno, 0);
    } else {
        EXPECT_EQ(errno, EPIPE);
    }
    close(ends[1]);
}

#ifdef _WIN32
// Only a process with a console has a code page to set: under CTest the
// output is a pipe, and ConsoleSetup.OnAConsole runs this test again on a
// pseudo-terminal, where Wine gives the process a console.
TEST(ConsoleSetup, AConsoleShowsUtf8) {
    const bool has_console = GetConsoleOutputCP() != 0;
    if (!has_console) {
        prepare_platform_console();
        EXPECT_EQ(GetConsoleOutputCP(), 0u);
        if (std::getenv("QIB_EXPECT_CONSOLE") != nullptr) FAIL() << "no console where one was expected";
        GTEST_SKIP() << "no console: nothing to set";
    }
    ASSERT_TRUE(SetConsoleOutputCP(437));  // the usual OEM code page
    prepare_platform_console();
    EXPECT_EQ(GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
}
#endif

}  // namespace
}  // namespace qib
