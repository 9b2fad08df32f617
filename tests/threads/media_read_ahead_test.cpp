// Many files read on helper threads, straight or through the file cache, give each its own
// result at its own place. Built and run under ThreadSanitizer too.
#include "media/media_read_ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cache/cached_reads.h"
#include "media/media_read.h"
#include "unit/output_files.h"

namespace {

// 60 files of 128 kbit/s frames, a different number per file, every fifth holding none; a
// name that is not there; and, unless run as root, one file nobody may open.
struct ReadFolder {
    ScratchFolder folder;
    std::vector<std::string> names;
    size_t locked = 0;  // its index; 0: none
    ReadFolder() {
        std::string frame(417, '\0');
        frame[0] = '\xFF';
        frame[1] = '\xFB';
        frame[2] = '\x90';
        for (int i = 0; i < 60; ++i) {
            std::string bytes;
            for (int n = 0; n < (i % 5 == 0 ? 0 : 40 + i); ++n)
                bytes += frame;
            names.push_back(folder.file(std::to_string(i) + ".mp3"));
            write_file(names.back(), bytes + "end");
        }
        names.push_back(folder.file("missing.mp3"));
        if (geteuid() != 0) {
            names.push_back(folder.file("locked.mp3"));
            write_file(names.back(), frame + frame);
            chmod(names.back().c_str(), 0);
            locked = names.size() - 1;
        }
    }
};

void expect_same(const std::vector<MediaFile>& got, const std::vector<MediaFile>& want,
                 const std::vector<std::string>& names) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(got[i].facts_state, want[i].facts_state);
        EXPECT_EQ(got[i].facts.format, want[i].facts.format);
        EXPECT_EQ(got[i].facts.milliseconds, want[i].facts.milliseconds);
        EXPECT_EQ(got[i].stamp.size, want[i].stamp.size);
    }
}

TEST(ReadMediaFilesAhead, HelpersGiveWhatOneThreadGivesInTheOrderOfTheNames) {
    ReadFolder made;
    const std::vector<std::string>& names = made.names;
    std::vector<MediaFile> alone(names.size()), together(names.size());
    std::vector<int> alone_opened, together_opened;
    read_media_files_ahead(names, 0, MEDIA_FACTS, alone, alone_opened, 0);
    read_media_files_ahead(names, 0, MEDIA_FACTS, together, together_opened, 4);
    expect_same(together, alone, names);
    EXPECT_EQ(together_opened, alone_opened);
    EXPECT_EQ(together[1].facts.format, FORMAT_MPEG);
    EXPECT_EQ(together[0].facts.format, FORMAT_NONE);
    EXPECT_EQ(together[60].facts_state, READ_FAILED);
    EXPECT_EQ(together[60].stamp.size, 0u);
    if (made.locked) {
        // Not opened, yet its size is known: a report can still say what the copy takes.
        EXPECT_EQ(together_opened[made.locked], 0);
        EXPECT_EQ(together[made.locked].facts_state, READ_FAILED);
        EXPECT_EQ(together[made.locked].stamp.size, 834u);
    }

    // From the second name on, a part of the list, as a batch reads it.
    std::vector<MediaFile> part(10);
    std::vector<int> part_opened;
    read_media_files_ahead(names, 50, MEDIA_FACTS, part, part_opened, 4);
    expect_same(part, std::vector<MediaFile>(alone.begin() + 50, alone.begin() + 60),
                std::vector<std::string>(names.begin() + 50, names.begin() + 60));
}

TEST(ReadMediaFilesCached, RowsGiveWhatTheFilesGaveAndKeepTheTagsAScanWrote) {
    ReadFolder made;
    const std::vector<std::string>& names = made.names;
    std::vector<MediaFile> straight(names.size());
    std::vector<int> opened;
    read_media_files_ahead(names, 0, MEDIA_FACTS, straight, opened, 0);

    // A scan kept the tags of file 1; reading its facts must not drop them from its row.
    FileCache cache;
    ASSERT_EQ(cache_open_chosen(cache, made.folder.file("files.sqlite")), 1) << cache.fault;
    MediaFile tagged;
    ASSERT_EQ(read_media_file(AT_FDCWD, names[1].c_str(), MEDIA_TAGS, tagged), 1);
    tagged.tags = FileTags{"Title", "Artist"};
    ASSERT_EQ(cache_write(cache, {}, {CacheRow{cache_key_path(names[1]), tagged}}), 1);

    std::vector<MediaFile> first(names.size()), second(names.size());
    std::vector<CacheRow> fresh, fresh_again;
    read_media_files_cached(cache, names, 0, MEDIA_FACTS, first, opened, 4, fresh);
    expect_same(first, straight, names);
    EXPECT_EQ(fresh.size(), 60u);  // the files opened, not the missing or the locked one
    ASSERT_EQ(cache_write(cache, {}, fresh), 1);
    read_media_files_cached(cache, names, 0, MEDIA_FACTS, second, opened, 4, fresh_again);
    expect_same(second, straight, names);
    EXPECT_TRUE(fresh_again.empty());  // every readable file came from its row
    EXPECT_EQ(second[1].tags.title, "Title");
    EXPECT_EQ(second[1].tags_state, READ_DONE);
    cache_close(cache);
    EXPECT_TRUE(cache.fault.empty()) << cache.fault;
}

}  // namespace
