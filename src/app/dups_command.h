// "melodex dups": scans folders as "melodex scan" does and reports every group of files that
// give the same track, with the facts to choose by and the copy to keep.
#pragma once

// `argv[0]` is "dups". Returns the exit status.
int run_dups_command(int argc, char** argv);
