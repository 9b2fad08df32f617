// Not built yet.
#include "tracks/folder_scan.h"

void run_add_to_list_dialog() {}
