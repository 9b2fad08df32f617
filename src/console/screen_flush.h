// Drawing the grid on the terminal: `console_flush` draws it now; `console_flush_if_due`
// draws it when 30 ms have passed since the last draw, for long work such as a folder scan.
// Key reads draw the grid themselves before they wait.
#pragma once

void console_flush();
void console_flush_if_due();
