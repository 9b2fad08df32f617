// Option 8 of the format dialog: the user types a path pattern.
#pragma once

// Returns 1 when it stored the pattern in app.search_format, 0 when it was cancelled (nothing
// changed then).
int run_path_pattern_dialog();
