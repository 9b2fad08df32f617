// A scan with tags reads the files on helper threads: the files must still reach the list in
// the order of a scan without helpers, each with the pair its own tags (or name) give, and no
// descriptor may be left open. Built and run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cache/file_cache.h"
#include "melodex.h"
#include "support/tag_bytes.h"
#include "tracks/folder_scan.h"

namespace {

using namespace tag_bytes;

struct Seen {
    std::vector<std::string> lines;
};

// `cache`: the file cache to scan through (empty: none).
std::vector<std::string> scan_with_threads(const std::string& root, int threads,
                                           const std::string& cache = "") {
    reset_app_state();
    app.search_format = SearchFormat{"", " - ", ".mp3", ARTIST_FIRST};
    app.read_tags = 1;
    app.cache.use = !cache.empty();
    app.cache.file = cache;
    Seen seen;
    scan_file_hook = ScanFileHook{[](const ScannedFile& file, void* context) {
                                      std::string line(file.path);
                                      line.append(" | ").append(file.title);
                                      line.append(" | ").append(file.artist);
                                      static_cast<Seen*>(context)->lines.push_back(line);
                                  },
                                  &seen};
    int saved_threads = read_ahead_threads;
    read_ahead_threads = threads;
    EXPECT_EQ(scan_folder_tree(root), SCAN_DONE);
    read_ahead_threads = saved_threads;
    scan_file_hook = ScanFileHook{};
    return seen.lines;
}

// The list a scan without a watcher builds, pair by pair: files served by their cache rows
// then go straight from the record a folder helper kept.
std::vector<std::string> list_with_threads(const std::string& root, const std::string& cache,
                                           int threads) {
    reset_app_state();
    app.search_format = SearchFormat{"", " - ", ".mp3", ARTIST_FIRST};
    app.read_tags = 1;
    app.cache.use = !cache.empty();
    app.cache.file = cache;
    int saved_threads = read_ahead_threads;
    read_ahead_threads = threads;
    EXPECT_EQ(scan_folder_tree(root), SCAN_DONE);
    read_ahead_threads = saved_threads;
    std::vector<std::string> pairs;
    for (const TrackNode* node = app.track_head; node; node = node->next)
        pairs.push_back(std::string(node->title) + " | " + node->artist);
    return pairs;
}

int open_descriptors() {
    int count = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

void write_tagged(const std::string& path, const std::string& title, const std::string& artist) {
    std::ofstream(path, std::ios::binary)
        << id3v2_tag(3, id3v2_frame(3, "TIT2", text_body(LATIN1, {title})) +
                            id3v2_frame(3, "TPE1", text_body(LATIN1, {artist})))
        << mpeg_frames(1);
}

// `folders` random folders of up to `most_files` files below `root`: tagged ones (some of
// them with the same pair), untagged ones whose names fit, and ones that fit nothing. Returns
// the tagged files.
std::vector<std::string> make_random_tree(const std::string& root, int folders, int most_files,
                                          unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> tagged;
    for (int f = 0; f < folders; ++f) {
        std::string folder = root;
        folder.append("/a").append(std::to_string(f % 7)).append("/b").append(std::to_string(f));
        std::filesystem::create_directories(folder);
        int files = static_cast<int>(random() % static_cast<unsigned>(most_files));
        for (int n = 0; n < files; ++n) {
            std::string name = folder;
            name.append("/").append(std::to_string(n));
            int kind = static_cast<int>(random() % 3);
            std::string title = std::to_string(random() % 50).insert(0, 1, 'T');
            std::string artist = std::to_string(random() % 5).insert(0, 1, 'A');
            if (kind == 0) {
                tagged.push_back(name.append(" x.mp3"));
                write_tagged(name, title, artist);
            } else if (kind == 1) {
                std::ofstream(
                    name.append(" ").append(artist).append(" - ").append(title).append(".mp3"));
            } else {
                std::ofstream(name.append(".mp3"));
            }
        }
    }
    return tagged;
}

// Every `step`th tagged file gets new tags.
void retag(const std::vector<std::string>& tagged, size_t step) {
    for (size_t i = 0; i < tagged.size(); i += step)
        write_tagged(tagged[i], std::to_string(i).insert(0, "New "), "Other");
}

std::string temporary_folder(const char* name) {
    std::string root = (std::filesystem::temp_directory_path() / name).string();
    EXPECT_NE(mkdtemp(root.data()), nullptr);
    return root;
}

void remove_tree_and_cache(const std::string& root, const std::string& cache) {
    std::filesystem::remove_all(root);
    for (const char* end : {"", "-wal", "-shm"})
        std::filesystem::remove(cache + end);
}

TEST(TagsScanOrder, HelpersGiveTheOrderAndPairsOfAScanWithout) {
    std::string root = temporary_folder("melodex-tags-XXXXXX");
    std::vector<std::string> tagged = make_random_tree(root, 60, 40, 20261225);
    std::string cache = root + ".sqlite";
    int descriptors_before = open_descriptors();
    std::vector<std::string> alone = scan_with_threads(root, 0);
    std::vector<std::string> helped = scan_with_threads(root, 16);
    // Through the file cache: rows loaded on their own thread while the helpers start, the
    // first scan filling them, the second served by them.
    std::vector<std::string> filling = scan_with_threads(root, 16, cache);
    std::vector<std::string> from_rows = scan_with_threads(root, 16, cache);
    cache_scans_finish();
    EXPECT_EQ(open_descriptors(), descriptors_before);
    EXPECT_EQ(from_rows, alone);
    EXPECT_GT(alone.size(), 300u);
    EXPECT_EQ(helped, alone);
    EXPECT_EQ(filling, alone);
    EXPECT_EQ(from_rows, alone);
    // Files given new tags after the rows were kept are read again, the others served.
    retag(tagged, 5);
    std::vector<std::string> changed = scan_with_threads(root, 0);
    EXPECT_NE(changed, alone);
    EXPECT_EQ(scan_with_threads(root, 16, cache), changed);
    remove_tree_and_cache(root, cache);
}

TEST(TagsScanOrder, FilesServedByTheirRowsGiveTheListTheFilesGive) {
    // Folders enough, read ahead by few helpers, that most are listed after the rows have
    // loaded: the helpers compare their stamps and keep their records.
    std::string root = temporary_folder("melodex-rows-XXXXXX");
    std::vector<std::string> tagged = make_random_tree(root, 400, 10, 1225);
    std::string cache = root + ".sqlite";
    std::vector<std::string> direct = list_with_threads(root, "", 2);
    EXPECT_GT(direct.size(), 500u);
    EXPECT_EQ(list_with_threads(root, cache, 2), direct);  // filling the rows
    EXPECT_EQ(list_with_threads(root, cache, 2), direct);  // served by them
    EXPECT_EQ(list_with_threads(root, cache, 16), direct);
    retag(tagged, 7);
    std::vector<std::string> changed = list_with_threads(root, "", 2);
    EXPECT_NE(changed, direct);
    EXPECT_EQ(list_with_threads(root, cache, 2), changed);
    EXPECT_EQ(list_with_threads(root, cache, 2), changed);
    remove_tree_and_cache(root, cache);
}

}  // namespace
