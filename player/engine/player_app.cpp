#include "player/engine/player_app.h"

#include <memory>
#include <utility>

namespace qib {

PlayerApp new_player_app(PlaybackStream stream) {
    StreamHandle handle = stream.handle();
    auto loader = std::make_shared<Channel<LoadResult>>();
    auto info = std::make_shared<Channel<std::size_t>>();
    return PlayerApp{
        .stream = std::move(stream),
        .stream_handle = std::move(handle),
        .loader_rx = loader,
        .loader_tx = loader,
        .info_tx = info,
        .info_rx = info,
        .playlist = std::make_shared<Playlist>(),
        .gains = std::make_shared<EqGains>(),
    };
}

}  // namespace qib
