// The completion of a name from a folder listing, apart from any field.
#include "console/path_completion.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

class CompletionMatches : public ::testing::Test {
  protected:
    std::string root;

    void SetUp() override {
        char pattern[] = "/tmp/melodex-matches-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0); }

    void make(const Names& entries) const {
        for (const std::string& entry : entries) {
            std::string path = root + "/" + entry;
            if (entry.back() == '/') {
                ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << entry;
            } else {
                int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                ASSERT_GE(fd, 0) << entry;
                close(fd);
            }
        }
    }
};

TEST_F(CompletionMatches, EachKindOffersItsNamesInByteOrder) {
    make({"mix.dat", "mix", "mix-2.dat", "Mix.DAT", "mixdir/", "song.Opus", "song.txt", "a.dat"});
    // A link to a folder is offered as a folder, a link to a file as a file.
    ASSERT_EQ(symlink((root + "/mix").c_str(), (root + "/mix link").c_str()), 0);
    ASSERT_EQ(symlink((root + "/mixdir").c_str(), (root + "/mixed").c_str()), 0);
    std::string folder = root + "/";
    EXPECT_EQ(completion_matches(folder, "mix", COMPLETE_FOLDERS), (Names{"mixdir/", "mixed/"}));
    EXPECT_EQ(completion_matches(folder, "mix", COMPLETE_FILES),
              (Names{"mix", "mix link", "mix-2.dat", "mix.dat", "mixdir/", "mixed/"}));
    // F5 and F6 add ".dat" themselves: "mix" and "mix.dat" both stand for "mix.dat".
    EXPECT_EQ(completion_matches(folder, "mix", COMPLETE_LIST_NAMES),
              (Names{"mix", "mix link", "mix-2", "mixdir/", "mixed/"}));
    EXPECT_EQ(completion_matches(folder, "", COMPLETE_LIST_FILES),
              (Names{"a", "mix-2", "mix", "mixdir/", "mixed/"}));
    EXPECT_EQ(completion_matches(folder, "s", COMPLETE_AUDIO_FILES), (Names{"song.Opus"}));
    EXPECT_EQ(completion_matches(root + "/missing/", "", COMPLETE_FILES), Names{});
}

// The common beginning of "Café" and "Cafè" is "Caf", not a part of "é".
TEST_F(CompletionMatches, TheCommonBeginningEndsAtACharacter) {
    make({"Caf\xC3\xA9/", "Caf\xC3\xA8/"});
    std::string line = root + "/C";
    size_t cursor = line.size();
    CompletionRun run;
    ASSERT_TRUE(complete_path(line, cursor, run, COMPLETE_FOLDERS, false));
    EXPECT_EQ(line, root + "/Caf");
    EXPECT_EQ(cursor, line.size());
    ASSERT_TRUE(complete_path(line, cursor, run, COMPLETE_FOLDERS, false));
    EXPECT_EQ(line, root + "/Caf\xC3\xA8/");  // 0xA8 before 0xA9
}

}  // namespace
