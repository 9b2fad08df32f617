// Not built yet.
#include "tracks/sort_dialog.h"

void run_sort_dialog() {}
