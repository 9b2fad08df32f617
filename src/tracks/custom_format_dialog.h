// Option 7 of the format dialog: the user types the three substrings and picks the order.
#pragma once

// Returns 1 when it stored a new format in app.search_format, 0 when it was cancelled
// (nothing changed then).
int run_custom_format_dialog();
