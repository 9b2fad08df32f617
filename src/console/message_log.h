// The message log: rows 7 to 17 of the action box. The dialog blocks build on it (a closed box
// repaints the log), so it draws no boxes itself.
#pragma once

#include <string_view>

// Appends a text to the log (cut to 72 characters) and shows it; scrolls once the log is full.
void log_message(std::string_view text);
// Repaints all eleven log rows, padded to 73 columns from column 5.
void redraw_log();
