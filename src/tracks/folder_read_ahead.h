// The tree walk with folders read ahead: a few helper threads open and read the folders the
// walk will reach next, so on a network share the round trips of many folders overlap.
#pragma once

#include "tracks/folder_walk.h"

// The most helper threads a tree scan reads ahead with (bench/README.md says why).
inline constexpr int READ_AHEAD_THREADS = 16;

// Walks the tree of `folder_fd` exactly as walk_folder_tree does: the same names and folders
// reach the callbacks in the same order, from the calling thread only, and the same folders
// are passed over. Meanwhile up to `threads` helper threads (a few, and more where the walk
// waits long for folders slow to read) read the folders ahead that the walk will enter next,
// in the order it will enter them, at most a few per thread: a folder taken away or changed
// after it was read ahead is reported as it was read. No helper outlives the call. With
// `threads` 0 it is walk_folder_tree.
bool walk_folder_tree_ahead(int folder_fd, const FolderWalkCallbacks& callbacks, int threads);

// Grows the process's table of descriptors (through `any_fd`, an open one) to what such a
// walk keeps open at once, and `others` more. Called before any thread shares the table:
// grown later, with threads sharing it, the kernel waits out a grace period first, which
// stalled a scan for up to 20 ms.
void reserve_walk_descriptors(int any_fd, int threads, int others);
