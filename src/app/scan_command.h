// "melodex scan": scans folders into the list, as F1 does, and writes the list out, as F2,
// F3 and F5 do, from a command line.
#pragma once

// `argv[0]` is "scan". Returns the exit status.
int run_scan_command(int argc, char** argv);
