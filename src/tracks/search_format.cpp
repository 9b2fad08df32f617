// Not built yet.
#include "tracks/search_format.h"

void run_format_dialog() {}
int run_custom_format_dialog() { return 0; }
