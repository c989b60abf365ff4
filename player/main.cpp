// qib_player: the desktop player of .qib files.
#include <SDL.h>

#include "player/window/player_main.h"

int main(int, char**) {
    return qib::run_player_process();
}
