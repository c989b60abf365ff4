// The playlist's real GTK dialogs on a private Xvfb display, typed into with
// xdotool as a user would.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "playlist_fixtures.h"
#include "player_fixtures.h"
#include "support/child_process.h"

namespace qib::test {
namespace {

std::string program_path(const std::string& name) {
    std::istringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    ADD_FAILURE() << name << " is not installed (scripts/install-deps installs it)";
    return name;
}

// An X server of the test's own; Xvfb picks a free display number and names it.
class XvfbDisplay {
public:
    XvfbDisplay()
        : server_({program_path("Xvfb"), "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}) {
        EXPECT_TRUE(server_.wait_for_output("\n", 30)) << server_.err();
        name_ = ":" + server_.out().substr(0, server_.out().find('\n'));
    }
    const std::string& name() const { return name_; }

private:
    ChildProcess server_;
    std::string name_;
};

std::string xdotool(const XvfbDisplay& display, std::vector<std::string> args) {
    args.insert(args.begin(), program_path("xdotool"));
    ChildProcess tool(args, {{"DISPLAY", display.name()}});
    EXPECT_EQ(tool.wait_for_exit(60), 0) << tool.err();
    return tool.out();
}

// The probe shows the playlist's save dialog; the test types `text` into it
// and ends it with `key` (Return to confirm, Escape to cancel).
struct DialogRun {
    std::string out;
    int status = -1;
};

DialogRun run_dialog(const TempDir& dir, const std::vector<std::string>& probe_args, const std::string& text,
                     const std::string& key) {
    XvfbDisplay display;
    std::filesystem::create_directories(dir / "home");
    std::filesystem::create_directories(dir / "work");
    std::vector<std::string> argv{FILE_DIALOG_PROBE_PATH};
    argv.insert(argv.end(), probe_args.begin(), probe_args.end());
    ChildProcess probe(argv,
                       {{"DISPLAY", display.name()},
                        {"HOME", (dir / "home").string()},
                        {"XDG_DATA_HOME", (dir / "home").string()},
                        {"XDG_CONFIG_HOME", (dir / "home").string()},
                        {"GSETTINGS_BACKEND", "memory"},
                        {"NO_AT_BRIDGE", "1"},
                        {"SDL_AUDIODRIVER", "dummy"},
                        // GTK's own allocations outlive the dialog, and its
                        // threads run in uninstrumented GLib.
                        {"ASAN_OPTIONS", "detect_leaks=0"},
                        {"TSAN_OPTIONS", "report_bugs=0"}},
                       (dir / "work").string());
    const std::string found = xdotool(display, {"search", "--sync", "--onlyvisible", "--pid", std::to_string(probe.pid())});
    const std::string window = found.substr(0, found.find('\n'));
    xdotool(display, {"windowfocus", "--sync", window, "type", "--delay", "20", text});
    // GTK may still be busy with the typed name (its completion runs in the
    // background) and drop an early key: press again until the dialog ends.
    DialogRun run;
    for (int attempt = 0; attempt < 30 && run.status < 0; ++attempt) {
        xdotool(display, {"key", key});
        run.status = probe.wait_for_exit(2);
    }
    run.out = probe.out();
    EXPECT_EQ(run.status, 0) << probe.err();
    return run;
}

TEST(FileDialogs, SaveCompletesANameWithoutExtensionWithM3u8) {
    TempDir dir;
    run_dialog(dir, {"/music/a.qib", "b.qib"}, "my list", "Return");
    EXPECT_EQ(names_in(dir / "work"), std::vector<std::string>{"my list.m3u8"});
    EXPECT_EQ(read_file(dir / "work" / "my list.m3u8"),
              "#EXTM3U\n#EXTINF:0,Unknown - Unknown\n/music/a.qib\n#EXTINF:0,Unknown - Unknown\nb.qib\n");
}

TEST(FileDialogs, CancelledSaveWritesNothing) {
    TempDir dir;
    run_dialog(dir, {"a.qib"}, "unsaved", "Escape");
    EXPECT_TRUE(names_in(dir / "work").empty());
}

}  // namespace
}  // namespace qib::test
