// qib_player with a voice, for the window tests and scripts/screenshot: the
// same start-up, window and frames, plus
//   - each path given on the command line dropped on the window (as SDL
//     drop events) after the first frame, and
//   - lines on stdout after every frame in which what they show changed:
//     "state eq=0 scope=0 rep=0 shf=0 playing=0 loading=0 tracks=0
//       current=- scanned=0 " (scanned: entries whose duration the scan
//       has read),
//     "device <rate> <channels>" once, the audio output's format,
//     "gain <band> <dB>" for a band whose gain changed,
//     "item <kind> <x0> <y0> <x1> <y1> <text> #rrggbbaa" for an item the
//       widgets logged (window pixels, its colour) that is new, has moved
//       or changed colour; items of the same kind and text (frames have
//       none) are told apart by their order in the frame.
#include <SDL.h>

#include <array>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "player/window/player_main.h"
#include "player/window/widgets.h"

namespace {

std::string describe(qib::PlayerApp& app, const qib::ViewState& view) {
    std::size_t tracks = 0;
    std::size_t scanned = 0;
    {
        const std::vector<qib::Track> list = app.playlist->snapshot();
        tracks = list.size();
        for (const qib::Track& track : list) scanned += track.duration_secs > 0;
    }
    auto flag = [](bool on) { return on ? "1" : "0"; };
    return std::string("state") + " eq=" + flag(view.show_eq) + " scope=" + flag(view.scope_mode) +
           " rep=" + flag(app.repeat) + " shf=" + flag(app.shuffle) + " playing=" + flag(app.playback.is_playing()) +
           " loading=" + flag(app.playback.is_loading()) + " tracks=" + std::to_string(tracks) +
           " current=" + (app.playback.current_index() ? std::to_string(*app.playback.current_index()) : std::string("-")) +
           " scanned=" + std::to_string(scanned) + " ";
}

void drop(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        SDL_Event event{};
        event.type = SDL_DROPFILE;
        event.drop.file = SDL_strdup(path.c_str());
        SDL_PushEvent(&event);
    }
}

std::string item_line(const qib::ui::LoggedItem& item) {
    const ImU32 c = item.colour;
    char line[512];
    std::snprintf(line, sizeof line, "item %s %.1f %.1f %.1f %.1f %s #%02x%02x%02x%02x", item.kind.c_str(),
                  double(item.min.x), double(item.min.y), double(item.max.x), double(item.max.y), item.text.c_str(),
                  c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24);
    return line;
}

// Prints what changed since the last call.
class Reporter {
public:
    void report(qib::PlayerApp& app, const qib::ViewState& view, const std::vector<qib::ui::LoggedItem>& items) {
        print_if_new(state_, describe(app, view));
        for (std::size_t band = 0; band < qib::kEqBands; ++band) {
            char line[64];
            std::snprintf(line, sizeof line, "gain %zu %.3f", band, double(app.gains->get(band)));
            print_if_new(gains_[band], line);
        }
        std::map<std::string, int> seen;
        for (const qib::ui::LoggedItem& item : items) {
            std::string key = item.kind + " " + item.text;
            key += " " + std::to_string(seen[key]++);
            print_if_new(items_[key], item_line(item));
        }
        std::fflush(stdout);
    }

private:
    static void print_if_new(std::string& last, std::string now) {
        if (now == last) return;
        std::printf("%s\n", now.c_str());
        last = std::move(now);
    }

    std::string state_;
    std::array<std::string, qib::kEqBands> gains_;
    std::map<std::string, std::string> items_;  // by kind, text and order
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> drops(argv + 1, argv + argc);
    bool first = true;
    Reporter reporter;
    // The widgets log a frame's items here; it is read and emptied after
    // the frame.
    std::vector<qib::ui::LoggedItem> items;
    qib::ui::set_item_log(&items);
    return qib::run_player_process([&](qib::PlayerApp& app, const qib::ViewState& view) {
        if (first) {
            first = false;
            const qib::AudioFormat format = app.stream.format();
            std::printf("device %u %u\n", unsigned(format.sample_rate), unsigned(format.channels));
            drop(drops);
        }
        reporter.report(app, view, items);
        items.clear();
    });
}
