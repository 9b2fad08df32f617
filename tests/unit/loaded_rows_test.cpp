// The rows a scan loads from the file cache: found one by one or a batch at a time, they are
// the same rows, whatever the batch's size, order, repeats and misses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cache/cache_record.h"
#include "cache/loaded_rows.h"

namespace {

// Builds a LoadedRows from encoded MediaFile records, indexes it once after the last add, then
// looks paths up in it. Each row's number goes into its inode, title and path, so a decoded row
// can be checked against itself. One test compares batch results with single lookups; the other
// searches a LoadedRows that was never filled or indexed.
LoadedRows rows_of(int count) {
    LoadedRows rows;
    for (int i = 0; i < count; ++i) {
        MediaFile file;
        file.stamp.inode = static_cast<uint64_t>(i);
        file.tags_state = READ_DONE;
        file.tags.title = "Title " + std::to_string(i);
        std::string record;
        encode_cache_record(file, record);
        std::string path =
            "/music/Artist " + std::to_string(i % 37) + "/" + std::to_string(i) + ".mp3";
        EXPECT_TRUE(loaded_rows_add(rows, path, file, record));
    }
    loaded_rows_index(rows);
    return rows;
}

TEST(LoadedRows, ABatchFindsWhatSingleLookupsFind) {
    LoadedRows rows = rows_of(1000);
    std::vector<std::string> paths;
    // The condition compares before it decrements, so the body sees 1199 down to 0; 1199 to 1000
    // were never added.
    for (int i = 1200; i-- > 0;)  // every row backwards, 200 misses among them
        paths.push_back("/music/Artist " + std::to_string(i % 37) + "/" + std::to_string(i) +
                        ".mp3");
    paths.push_back(paths.front());  // a repeat
    // A folder that stored paths such as "/music/Artist 1/1.mp3" begin with, but no row's whole
    // path.
    paths.push_back("/music/Artist 1/");
    for (size_t count : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, paths.size()}) {
        // The views point into the strings of `paths`, which must not change from here on.
        std::vector<std::string_view> asked(paths.begin(),
                                            paths.begin() + static_cast<long>(count));
        std::vector<LoadedRow*> found(count);
        loaded_rows_find_many(rows, asked.data(), count, found.data());
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(found[i], loaded_rows_find(rows, asked[i])) << asked[i];
            if (found[i]) {
                EXPECT_EQ(loaded_row_path(rows, *found[i]), asked[i]);
                MediaFile file;
                loaded_row_decode(rows, *found[i], file);
                // The inode holds the row's number, so inode 999 must come with "Title 999".
                EXPECT_EQ(file.tags.title, "Title " + std::to_string(file.stamp.inode));
            }
        }
    }
    // 1000 % 37 is 1, so this is the path the next row would have had.
    EXPECT_EQ(loaded_rows_find(rows, "/music/Artist 1/1000.mp3"), nullptr);
}

TEST(LoadedRows, NoRowsFindNothing) {
    LoadedRows rows;
    std::string_view path = "/music/a.mp3";
    LoadedRow other;
    // Starts out non-null, so the null expected below must have been written by the call.
    LoadedRow* found = &other;
    loaded_rows_find_many(rows, &path, 1, &found);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(loaded_rows_find(rows, path), nullptr);
}

}  // namespace
