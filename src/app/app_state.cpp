/*
 * Holds the program's one shared state and resets it, clearing the list before the fields return
 * to their defaults.
 */
#include "melodex.h"
#include "tracks/track_list.h"

AppState app;

void reset_app_state() {
    clear_track_list();
    app = AppState{};
}
