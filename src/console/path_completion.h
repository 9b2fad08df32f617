// TAB completion of the name under the cursor in a path field, as a shell completes it:
// plain functions over the text, the cursor and one folder listing, usable without a screen.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What a field offers. Folders come with every kind but COMPLETE_NONE.
enum PathCompletion : unsigned char {
    COMPLETE_NONE,         // no completion: TAB is typed as a character
    COMPLETE_FOLDERS,      // folders only
    COMPLETE_FILES,        // files and folders
    COMPLETE_LIST_NAMES,   // files and folders, a ".dat" ending left out (the dialog adds it)
    COMPLETE_LIST_FILES,   // ".dat" files without that ending, and folders
    COMPLETE_AUDIO_FILES,  // audio files (by their ending, any letter case) and folders
};

// The names of the folder `folder_text` (as typed: "" is the current folder, "~" the home
// folder) that begin with `typed` and are of `kind`, in the form the field takes them (a
// folder with its "/"), sorted by the names' byte order. Names beginning with "." only when
// `typed` does. The folder is read once.
std::vector<std::string> completion_matches(std::string_view folder_text, std::string_view typed,
                                            PathCompletion kind);

// Where a run of TAB and Shift+TAB keys stands: the matches read at its first key, where the
// completed name begins, and which match is in place (-1 none yet). A key that is neither
// ends the run: the caller resets it to {}.
struct CompletionRun {
    bool started = false;
    size_t name_start = 0;
    std::vector<std::string> matches;
    int index = -1;
};

// One TAB (`backward` false) or Shift+TAB on `line` with the cursor at byte `cursor`. The
// name before the cursor (after the last "/") grows to the matches' longest common beginning;
// when that adds nothing, the next match (or the one before) takes its place. A sole match
// completes whole, and a sole folder ends the run, so that the next TAB goes on inside it.
// False when nothing matches; the line is then as it was.
bool complete_path(std::string& line, size_t& cursor, CompletionRun& run, PathCompletion kind,
                   bool backward);
