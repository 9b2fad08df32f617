// Not built yet.
#include "tracks/track_list.h"

void clear_track_list() {}
