// The folder scan and the Add-To-List dialog.
#pragma once

#include <string_view>

// Asks for a folder and whether to search its sub-folders, scans it into the list and logs
// the outcome. The working folder is never changed.
void run_add_to_list_dialog();

// What a scan gives: the folder could not be entered; it was scanned; ESC stopped the scan
// (the tracks found so far stay in the list).
enum ScanResult : int { SCAN_NOT_FOUND = 0, SCAN_DONE = 1, SCAN_STOPPED = 2 };

// Hands every "*.mp3" name of the folder `path` (relative to the working folder, or
// absolute) that fits the search format to the list: `scan_folder` in that folder alone,
// `scan_folder_tree` in it and, depth first, in every sub-folder it may enter. Between
// folders each draws the screen now and then and looks for ESC, which stops it.
int scan_folder(std::string_view path);
int scan_folder_tree(std::string_view path);

// The number of helper threads `scan_folder_tree` reads folders ahead with (0: none); the
// benchmark and the tests set it.
extern int read_ahead_threads;
