// The main screen and the welcome lines.
#pragma once

// The start of every run: the grid cleared, the main screen painted, the welcome lines logged.
void start_main_screen();
void draw_main_screen();
void show_welcome();
