// Not built yet.
#include "mpeg/mpeg_dialog.h"

void run_mpeg_info_dialog() {}
