// Not built yet.
#include "output/dat_file.h"

void run_write_dat_dialog() {}
void run_read_dat_dialog() {}
