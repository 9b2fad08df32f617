// Many files read on helper threads give each its own result, at its own place.
#include "tracks/media_read_parallel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/media_read.h"
#include "unit/output_files.h"

TEST(ReadMediaFiles, ThreadsGiveWhatOneThreadGivesInTheOrderOfThePaths) {
    ScratchFolder folder;
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) {
        // Frames of 128 kbit/s, a different number per file; every fifth file holds none.
        std::string frame(417, '\0');
        // These bytes say MPEG-1 Layer III at 44.1 kHz without padding, so a frame takes 144 *
        // 128000 / 44100 = 417 bytes and the next header starts right where this frame ends.
        frame[0] = '\xFF';
        frame[1] = '\xFB';
        frame[2] = '\x90';
        std::string bytes;
        // File 1 gets 41 frames and file 59 gets 99, so the files with frames differ in size and
        // length, and a result put in a wrong place shows.
        for (int n = 0; n < (i % 5 == 0 ? 0 : 40 + i); ++n)
            bytes += frame;
        names.push_back(folder.file(std::to_string(i) + ".mp3"));
        write_file(names.back(), bytes + "end");
    }
    names.push_back(folder.file("missing.mp3"));
    // The pointers lead into names, which must be complete by now: a later push_back could move
    // the strings.
    std::vector<const std::string*> paths;
    for (const std::string& name : names)
        paths.push_back(&name);
    std::vector<MediaFile> alone = read_media_files(paths, MEDIA_FACTS, 1);
    std::vector<MediaFile> together = read_media_files(paths, MEDIA_FACTS, 4);
    ASSERT_EQ(together.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(together[i].facts_state, alone[i].facts_state);
        EXPECT_EQ(together[i].facts.format, alone[i].facts.format);
        EXPECT_EQ(together[i].facts.milliseconds, alone[i].facts.milliseconds);
        EXPECT_EQ(together[i].stamp.size, alone[i].stamp.size);
    }
    // The loop would also pass if both runs were wrong alike, so one file of each kind is held to
    // a fixed answer.
    EXPECT_EQ(together[1].facts.format, FORMAT_MPEG);
    EXPECT_EQ(together[0].facts.format, FORMAT_NONE);
    EXPECT_EQ(together.back().facts_state, READ_FAILED);
}
