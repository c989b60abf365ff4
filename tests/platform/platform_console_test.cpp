// The console after the programs' set-up: a closed output pipe is an error
// the program can report, never the end of the process (POSIX would send
// SIGPIPE); on Windows a console shows UTF-8. And Ctrl+C turned into a flag:
// the interrupt clears the latest flag handed in and the process goes on
// (POSIX gets SIGINT; Windows runs its console handler on a thread of its
// own).
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/console_interrupt.h"
#include "platform/console_setup.h"
#include "tests/support/on_windows.h"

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
// Only a process with a console has a code page and Ctrl+C: under CTest the
// output is a pipe, and qib_windows_tests_on_a_console runs these tests again on a
// pseudo-terminal, where Wine gives the process a console.
#define SKIP_WITHOUT_A_CONSOLE()                                                                       \
    if (GetConsoleOutputCP() == 0) {                                                                   \
        if (std::getenv("QIB_EXPECT_CONSOLE") != nullptr) FAIL() << "no console where one was expected"; \
        GTEST_SKIP() << "no console";                                                                  \
    }

TEST(ConsoleSetup, AConsoleShowsUtf8) {
    SKIP_WITHOUT_A_CONSOLE();
    ASSERT_TRUE(SetConsoleOutputCP(437));  // the usual OEM code page
    prepare_platform_console();
    EXPECT_EQ(GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
}
#else
#define SKIP_WITHOUT_A_CONSOLE()
#endif

TEST(ConsoleInterrupt, AnInterruptClearsTheLatestFlagAndTheProcessGoesOn) {
    SKIP_WITHOUT_A_CONSOLE();
    const auto earlier = std::make_shared<std::atomic<bool>>(true);
    const auto latest = std::make_shared<std::atomic<bool>>(true);
    ASSERT_TRUE(clear_flag_on_console_interrupt(earlier));
    ASSERT_TRUE(clear_flag_on_console_interrupt(latest));
#ifdef _WIN32
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
#else
    std::raise(SIGINT);
#endif
    while (latest->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(earlier->load());
}

}  // namespace
}  // namespace qib
