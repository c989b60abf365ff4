// The playlist's real GTK dialogs on a private Xvfb display, typed into with
// xdotool as a user would.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "tests/player/playlist_fixtures.h"
#include "tests/player/player_fixtures.h"
#include "tests/support/child_process.h"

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

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The probe showing the playlist's save dialog on a display of its own, which
// the test types into and ends with keys (Return to confirm, Escape to
// cancel).
class SaveDialog {
public:
    SaveDialog(const TempDir& dir, const std::vector<std::string>& probe_args)
        : probe_(probe_argv(probe_args), probe_environment(display_, dir), (dir / "work").string()) {
        const std::string found =
            xdotool(display_, {"search", "--sync", "--onlyvisible", "--pid", std::to_string(probe_.pid())});
        window_ = found.substr(0, found.find('\n'));
    }

    void type(const std::string& text) {
        xdotool(display_, {"windowfocus", "--sync", window_, "type", "--delay", "20", text});
    }

    // Presses `key` until the probe ends, which it must do with status 0.
    // GTK may still be busy with the typed name (its completion runs in the
    // background) and drop an early key: this and press_until_another_dialog
    // press again until what they wait for happens.
    void press_until_exit(const std::string& key) {
        int status = -1;
        for (int attempt = 0; attempt < 30 && status < 0; ++attempt) {
            xdotool(display_, {"key", key});
            status = probe_.wait_for_exit(2);
        }
        EXPECT_EQ(status, 0) << probe_.err();
    }

    // Presses `key` until the dialog gives way to another one, which then has
    // the focus: true; false when the probe ended instead.
    bool press_until_another_dialog(const std::string& key) {
        for (int attempt = 0; attempt < 30; ++attempt) {
            xdotool(display_, {"key", key});
            for (int look = 0; look < 40; ++look) {
                if (probe_.wait_for_exit(0.05) >= 0) return false;
                const std::vector<std::string> shown = visible_windows();
                if (std::find(shown.begin(), shown.end(), window_) != shown.end()) continue;
                if (shown.empty()) continue;  // between the two dialogs
                window_ = shown.front();
                xdotool(display_, {"windowfocus", "--sync", window_});
                return true;
            }
        }
        ADD_FAILURE() << "the dialog stayed";
        return false;
    }

private:
    static std::vector<std::string> probe_argv(const std::vector<std::string>& probe_args) {
        std::vector<std::string> argv{FILE_DIALOG_PROBE_PATH};
        argv.insert(argv.end(), probe_args.begin(), probe_args.end());
        return argv;
    }

    static std::vector<std::pair<std::string, std::string>> probe_environment(const XvfbDisplay& display,
                                                                              const TempDir& dir) {
        std::filesystem::create_directories(dir / "home");
        std::filesystem::create_directories(dir / "work");
        return {{"DISPLAY", display.name()},
                {"HOME", (dir / "home").string()},
                {"XDG_DATA_HOME", (dir / "home").string()},
                {"XDG_CONFIG_HOME", (dir / "home").string()},
                {"GSETTINGS_BACKEND", "memory"},
                {"NO_AT_BRIDGE", "1"},
                {"SDL_AUDIODRIVER", "dummy"},
                // GTK's own allocations outlive the dialog, and its threads
                // run in uninstrumented GLib.
                {"ASAN_OPTIONS", "detect_leaks=0"},
                {"TSAN_OPTIONS", "report_bugs=0"}};
    }

    // xdotool's search ends with status 1 when it finds none.
    std::vector<std::string> visible_windows() {
        ChildProcess tool({program_path("xdotool"), "search", "--onlyvisible", "--pid", std::to_string(probe_.pid())},
                          {{"DISPLAY", display_.name()}});
        tool.wait_for_exit(60);
        return lines_of(tool.out());
    }

    XvfbDisplay display_;
    ChildProcess probe_;
    std::string window_;
};

void run_dialog(const TempDir& dir, const std::vector<std::string>& probe_args, const std::string& text,
                const std::string& key) {
    SaveDialog dialog(dir, probe_args);
    dialog.type(text);
    dialog.press_until_exit(key);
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

// "list" confirmed where list.m3u8 exists: the dialog shows again with the
// whole name, and the file is replaced only when the user confirms that
// name (GTK then asks whether to replace it, and Return means yes).
TEST(FileDialogs, SaveReplacesAFileOnlyUnderTheNameConfirmed) {
    for (const std::string key : {"Escape", "Return"}) {
        TempDir dir;
        std::filesystem::create_directories(dir / "work");
        write_file(dir / "work" / "list.m3u8", "earlier");
        SaveDialog dialog(dir, {"a.qib"});
        dialog.type("list");
        ASSERT_TRUE(dialog.press_until_another_dialog("Return")) << "list.m3u8 was replaced unasked";
        dialog.press_until_exit(key);
        EXPECT_EQ(names_in(dir / "work"), std::vector<std::string>{"list.m3u8"}) << key;
        EXPECT_EQ(read_file(dir / "work" / "list.m3u8"),
                  key == "Escape" ? "earlier" : "#EXTM3U\n#EXTINF:0,Unknown - Unknown\na.qib\n")
            << key;
    }
}

}  // namespace
}  // namespace qib::test
