// Files read ahead: a scan hands over each listed file in its order, helper threads open and
// read them (their tags, say) several at once, and the scan takes each back in the order it
// handed them over. On a network share the round trips of many files overlap.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "media/media_file.h"
#include "tracks/folder_walk.h"

// A listed folder's descriptor, shared by its files still to be read; closed with the last.
struct SharedFolder {
    int fd = -1;
    SharedFolder() = default;
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;
    ~SharedFolder();
};

struct LoadedRow;

struct ListedFile {
    std::string path;  // as the scan reached it; the file's name is its end
    size_t name_start = 0;
    int folder_fd = -1;  // its folder's descriptor (-1: it cannot be opened), held by the batch
    MediaFile media;
    LoadedRow* cache_row = nullptr;  // the file cache's row of its path, if there is one
    bool from_cache = false;         // that row stands in for the file
    bool served = false;             // and `media` holds it already (decoded on a helper)
    FileStamp stamp;                 // when `stamped`: as the listing found the file
    void* note = nullptr;            // and what the reader's note on it said there,
    std::string_view note_bytes;     // with its bytes (only while the file is handed over)
    bool stamped = false;
    bool settle_tried = false;  // the reader settled it, or found it to need reading
};

// Files read by one helper in a row: handing over each file on its own would wake a helper
// for every few microseconds of work on a local disk. A batch holds the files of one folder
// or, while files cost little to read, of several.
struct FileBatch {
    std::vector<std::shared_ptr<const SharedFolder>> folders;
    std::vector<ListedFile> files;
    bool done = false;
};

// What takes each file back, in order, on the calling thread.
struct FileDelivery {
    void (*take)(ListedFile& file, void* context) = nullptr;
    void* context = nullptr;
};

// How a helper reads one file of the folder `folder_fd` (-1: it cannot be opened): left
// empty, by read_media_file; a file cache puts its own reading in front.
struct FileReader {
    void (*read)(int folder_fd, ListedFile& file, unsigned parts, void* context) = nullptr;
    void* context = nullptr;
    // Whether `settle` can go ahead without waiting, and `read` soon (null: always). While
    // they cannot (a file cache still opening), the files listed wait in their batches on the
    // scan's thread, and the scan lists on.
    bool (*ready)(void* context) = nullptr;
    // On the scan's thread, for `count` files: those with the listing's stamp and not yet
    // tried that need no reading (their cache row counts under that stamp) get `from_cache`
    // set. Such a file is taken back in its place with no helper woken for it.
    void (*settle)(ListedFile* files, size_t count, void* context) = nullptr;
};

struct FileReadAhead {
    unsigned parts = 0;  // what is read of each file: MediaPart bits
    FileReader reader;
    FileDelivery delivery;
    size_t window = 1;  // batches handed over and not yet taken back, at most
    // What the last batch read cost a file, as its helper measured it: cheap files go in
    // larger batches.
    std::atomic<uint64_t> file_cost_ns;
    size_t batch_limit = 0;  // files in the batch being filled, at most
    // The folder whose files come next, as the scan lists it (-1: they cannot be read), and
    // its descriptor duplicated for the helpers once one of its files goes in a batch: files
    // settled at hand need none.
    int listing_fd = -1;
    std::shared_ptr<const SharedFolder> folder;
    std::unique_ptr<FileBatch> filling;  // the batch being filled, not yet handed over
    std::mutex mutex;
    std::condition_variable work;                      // helpers wait here for batches
    std::condition_variable ready;                     // the scan waits here for the oldest batch
    std::deque<std::unique_ptr<FileBatch>> in_flight;  // oldest first
    size_t untaken = 0;                                // the newest batches no helper has taken yet
    bool ending = false;
    // Started with the first batch that needs them: a scan served by the file cache has none.
    int threads = 0;
    std::vector<std::thread> helpers;
    std::deque<std::unique_ptr<FileBatch>> held;  // handed over while the reader was not ready
    size_t held_folders = 0;                      // the folders those batches keep open
    size_t handed_out = 0;  // batches in flight, as the scan's own thread counts them
    ListedFile at_hand;     // a file taken back at once, read by no helper
};

// The folder descriptors `threads` helpers and the files waiting for them hold open at once,
// about.
int file_read_ahead_descriptors(int threads);
// Prepares `threads` helpers (0: each file is read as it is handed over).
void start_file_read_ahead(FileReadAhead& ahead, int threads, unsigned parts, FileReader reader,
                           FileDelivery delivery);
// The folder whose files come next (-1: they cannot be read), open while they are handed
// over; it is duplicated for the helpers when one of them goes in a batch.
void read_files_of_folder(FileReadAhead& ahead, int folder_fd);
// Hands over the file `name`, whose path the scan reached as `folder_path` + `name` (with the
// folder's next files, in a batch); takes back every file that is ready, and waits for the
// oldest while the window is full.
// `stamp` (may be null) is the file's as the listing found it: no helper asks for it again,
// and the reader may settle the file by it.
void read_file_ahead(FileReadAhead& ahead, std::string_view folder_path, std::string_view name,
                     const ListedStamp* stamp = nullptr);
// Whether the next file could be taken back at once: none handed over before it is still out
// or waiting (what waited for the reader goes on once it is ready).
bool read_file_ahead_idle(FileReadAhead& ahead);
// Takes back every file still out and ends the helpers.
void finish_file_read_ahead(FileReadAhead& ahead);
