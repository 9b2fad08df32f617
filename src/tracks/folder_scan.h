// The folder scan and the Add-To-List dialog.
#pragma once

#include <string_view>

// Asks for a folder and whether to search its sub-folders, scans it into the list and logs
// the outcome. The working folder is never changed.
void run_add_to_list_dialog();

// Hands every "*.mp3" name of the folder `path` (relative to the working folder, or
// absolute) that fits the search format to the list: `scan_folder` in that folder alone,
// `scan_folder_tree` in it and, depth first, in every sub-folder it may enter. Each returns 1
// when the folder could be entered, whatever it held, and 0 when not.
int scan_folder(std::string_view path);
int scan_folder_tree(std::string_view path);
