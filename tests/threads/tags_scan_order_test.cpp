// A scan with tags reads the files on helper threads: the files must still reach the list in
// the order of a scan without helpers, each with the pair its own tags (or name) give, and no
// descriptor may be left open. Built and run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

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

int open_descriptors() {
    int count = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST(TagsScanOrder, HelpersGiveTheOrderAndPairsOfAScanWithout) {
    std::string root = (std::filesystem::temp_directory_path() / "melodex-tags-XXXXXX").string();
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    std::mt19937 random(20261225);
    std::vector<std::string> tagged;
    // 60 folders of up to 40 files: tagged ones (some of them with the same pair), untagged
    // ones whose names fit, and ones that fit nothing.
    for (int f = 0; f < 60; ++f) {
        std::string folder = root;
        folder.append("/a").append(std::to_string(f % 7)).append("/b").append(std::to_string(f));
        std::filesystem::create_directories(folder);
        int files = static_cast<int>(random() % 40);
        for (int n = 0; n < files; ++n) {
            std::string name = folder;
            name.append("/").append(std::to_string(n));
            int kind = static_cast<int>(random() % 3);
            std::string title = std::to_string(random() % 50).insert(0, 1, 'T');
            std::string artist = std::to_string(random() % 5).insert(0, 1, 'A');
            if (kind == 0) {
                tagged.push_back(name + " x.mp3");
                std::ofstream(name.append(" x.mp3"), std::ios::binary)
                    << id3v2_tag(3, id3v2_frame(3, "TIT2", text_body(LATIN1, {title})) +
                                        id3v2_frame(3, "TPE1", text_body(LATIN1, {artist})))
                    << mpeg_frames(1);
            } else if (kind == 1) {
                std::ofstream(
                    name.append(" ").append(artist).append(" - ").append(title).append(".mp3"));
            } else {
                std::ofstream(name.append(".mp3"));
            }
        }
    }
    std::string cache = root + ".sqlite";
    int descriptors_before = open_descriptors();
    std::vector<std::string> alone = scan_with_threads(root, 0);
    std::vector<std::string> helped = scan_with_threads(root, 16);
    // Through the file cache: rows loaded on their own thread while the helpers start, the
    // first scan filling them, the second served by them.
    std::vector<std::string> filling = scan_with_threads(root, 16, cache);
    std::vector<std::string> from_rows = scan_with_threads(root, 16, cache);
    EXPECT_EQ(open_descriptors(), descriptors_before);
    EXPECT_EQ(from_rows, alone);
    EXPECT_GT(alone.size(), 300u);
    EXPECT_EQ(helped, alone);
    EXPECT_EQ(filling, alone);
    EXPECT_EQ(from_rows, alone);
    // Files given new tags after the rows were kept are read again, the others served.
    for (size_t i = 0; i < tagged.size(); i += 5)
        std::ofstream(tagged[i], std::ios::binary)
            << id3v2_tag(3,
                         id3v2_frame(3, "TIT2", text_body(LATIN1, {"New " + std::to_string(i)})) +
                             id3v2_frame(3, "TPE1", text_body(LATIN1, {"Other"})))
            << mpeg_frames(1);
    std::vector<std::string> changed = scan_with_threads(root, 0);
    EXPECT_NE(changed, alone);
    EXPECT_EQ(scan_with_threads(root, 16, cache), changed);
    std::filesystem::remove_all(root);
    for (const char* end : {"", "-wal", "-shm"})
        std::filesystem::remove(cache + end);
}

}  // namespace
