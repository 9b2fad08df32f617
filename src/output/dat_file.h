// The .dat list file and its two dialogs.
#pragma once

void run_write_dat_dialog();
void run_read_dat_dialog();
