// "melodex info": the F7 information of each file named, as text blocks or JSON lines.
#pragma once

// `argv[0]` is "info". Returns the exit status.
int run_info_command(int argc, char** argv);
