// Drawing the grid on the terminal: `console_flush` draws it now; `console_flush_if_due`
// draws it when 30 ms have passed since the last draw, for long work such as a folder scan.
// Key reads draw the grid themselves before they wait.
#pragma once

void console_flush();
void console_flush_if_due();
// Without a terminal (the command-line mode), console_flush_if_due calls `hook` instead, so
// long work can show its progress some other way. nullptr removes it.
void console_set_progress_hook(void (*hook)());
