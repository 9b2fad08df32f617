// The main screen, the welcome lines, the command loop and the farewell screen.
#pragma once

#include "melodex.h"

// The start of every run: the grid cleared, the main screen painted, the welcome lines logged.
void start_main_screen();
void draw_main_screen();
void show_welcome();
Command read_command_key();
void dispatch_command(Command command);
void show_farewell();
// The farewell text, printed on the screen and once more in the shell after leaving.
const char* farewell_text();
