// The real qib_player window for tests and the screenshot script on an X
// server: the files named on the command line are dropped on the window
// after its first frame, as a file manager would drop them, and every change
// of what the tests look at is printed as a line on stdout:
//   scope <0|1>        the visualiser shows the oscilloscope
//   eq <0|1>           the equaliser panel is shown
//   gain <band> <dB>   a band's gain
//   playing <0|1>      output runs
//   loading <0|1>      a load is under way
//   current <index>    the entry playing or loading
//   scanned <count>    entries whose duration is known
//   device <rate> <channels>                  the output's format, once
//   item <kind> <x0> <y0> <x1> <y1> <text>    an item drawn in the last frame,
//                      in window pixels, when it is new or has moved or
//                      changed colour; colour as #rrggbbaa after the text
#include <SDL.h>

#include <array>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "player/player_main.h"
#include "player/widgets.h"

namespace {

struct Seen {
    bool dropped = false;
    std::optional<bool> scope, eq, playing, loading;
    std::array<std::optional<float>, qib::kEqBands> gains{};
    std::optional<std::size_t> current;
    std::optional<std::size_t> scanned;
    std::map<std::string, std::string> items;  // by kind and text: the line last printed
};

template <typename T>
bool changed(std::optional<T>& seen, T now) {
    if (seen == now) return false;
    seen = now;
    return true;
}

void drop_files(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        SDL_Event event{};
        event.type = SDL_DROPFILE;
        event.drop.file = SDL_strdup(file.c_str());  // freed by the window
        SDL_PushEvent(&event);
    }
}

void report_items(const std::vector<qib::ui::LoggedItem>& items, Seen& seen) {
    for (const qib::ui::LoggedItem& item : items) {
        const ImU32 c = item.colour;
        char line[512];
        std::snprintf(line, sizeof line, "item %s %.1f %.1f %.1f %.1f %s #%02x%02x%02x%02x\n",
                      item.kind.c_str(), double(item.min.x), double(item.min.y), double(item.max.x),
                      double(item.max.y), item.text.c_str(), c & 0xFF, (c >> 8) & 0xFF,
                      (c >> 16) & 0xFF, c >> 24);
        std::string& last = seen.items[item.kind + " " + item.text];
        if (last != line) {
            last = line;
            std::fputs(line, stdout);
        }
    }
}

void report(const qib::PlayerApp& app, Seen& seen) {
    if (changed(seen.scope, app.scope_mode)) std::printf("scope %d\n", app.scope_mode);
    if (changed(seen.eq, app.show_eq)) std::printf("eq %d\n", app.show_eq);
    if (changed(seen.playing, app.is_playing)) std::printf("playing %d\n", app.is_playing);
    if (changed(seen.loading, app.is_loading)) std::printf("loading %d\n", app.is_loading);
    if (app.current_index && changed(seen.current, *app.current_index))
        std::printf("current %zu\n", *app.current_index);
    for (std::size_t band = 0; band < qib::kEqBands; ++band) {
        if (changed(seen.gains[band], app.gains->get(band)))
            std::printf("gain %zu %.3f\n", band, double(app.gains->get(band)));
    }
    std::size_t scanned = 0;
    {
        std::lock_guard lock(app.playlist->mutex);
        for (const qib::Track& track : app.playlist->tracks) scanned += track.duration_secs > 0;
    }
    if (changed(seen.scanned, scanned)) std::printf("scanned %zu\n", scanned);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> files(argv + 1, argv + argc);
    Seen seen;
    // The widgets log into `items` during a frame; it is read and emptied
    // after the frame.
    std::vector<qib::ui::LoggedItem> items;
    qib::ui::set_item_log(&items);
    return qib::run_player_process([&](qib::PlayerApp& app) {
        if (!seen.dropped) {
            seen.dropped = true;
            const qib::AudioFormat format = app.stream.format();
            std::printf("device %u %u\n", unsigned(format.sample_rate), unsigned(format.channels));
            drop_files(files);
        }
        report(app, seen);
        report_items(items, seen);
        items.clear();
        std::fflush(stdout);
    });
}
