// Files read ahead: a scan hands over each listed file in its order, helper threads open and
// read them (their tags, say) several at once, and the scan takes each back in the order it
// handed them over. On a network share the round trips of many files overlap.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "media/media_file.h"

// A listed folder's descriptor, shared by its files still to be read; closed with the last.
struct SharedFolder {
    int fd = -1;
    SharedFolder() = default;
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;
    ~SharedFolder();
};

struct FileJob {
    std::shared_ptr<const SharedFolder> folder;
    std::string path;  // as the scan reached it; the file's name is its end
    size_t name_start = 0;
    MediaFile media;
    bool done = false;
};

// What takes each file back, in order, on the calling thread.
struct FileDelivery {
    void (*take)(FileJob& job, void* context) = nullptr;
    void* context = nullptr;
};

struct FileReadAhead {
    unsigned parts = 0;  // what is read of each file: MediaPart bits
    FileDelivery delivery;
    size_t window = 1;  // files handed over and not yet taken back, at most
    std::shared_ptr<const SharedFolder> folder;  // the folder whose files come next
    std::mutex mutex;
    std::condition_variable work;                    // helpers wait here for files
    std::condition_variable ready;                   // the scan waits here for the oldest file
    std::deque<std::unique_ptr<FileJob>> in_flight;  // oldest first
    size_t untaken = 0;                              // the newest files no helper has taken yet
    bool ending = false;
    std::vector<std::thread> helpers;
};

// Starts `threads` helpers (0: each file is read as it is handed over).
void start_file_read_ahead(FileReadAhead& ahead, int threads, unsigned parts,
                           FileDelivery delivery);
// The folder whose files come next (its descriptor is duplicated; -1: they cannot be read).
void read_files_of_folder(FileReadAhead& ahead, int folder_fd);
// Hands over the file `name`, whose path the scan reached as `folder_path` + `name`; takes
// back every file that is ready, and waits for the oldest while the window is full.
void read_file_ahead(FileReadAhead& ahead, std::string_view folder_path, std::string_view name);
// Takes back every file still out and ends the helpers.
void finish_file_read_ahead(FileReadAhead& ahead);
