// The folder walk and the scans on trees made in a temporary folder by each test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "melodex.h"
#include "support/track_list_check.h"
#include "tracks/folder_scan.h"
#include "tracks/folder_walk.h"
#include "tracks/path_pattern.h"
#include "tracks/track_list.h"

namespace {

// A temporary folder with helpers to lay out a small tree in it.
class TreeTest : public ::testing::Test {
  protected:
    std::string root;

    void SetUp() override {
        char pattern[] = "/tmp/melodex-scan-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override {
        // rm copes with trees deeper than any path limit.
        std::string command = "chmod -R u+rwx '" + root + "' 2>/dev/null; rm -rf '" + root + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    std::string at(const std::string& relative) const { return root + "/" + relative; }
    void folder(const std::string& relative) const {
        ASSERT_EQ(mkdir(at(relative).c_str(), 0755), 0) << relative;
    }
    void file(const std::string& relative) const {
        int fd = open(at(relative).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << relative;
        close(fd);
    }
    void link(const std::string& target, const std::string& relative) const {
        ASSERT_EQ(symlink(target.c_str(), at(relative).c_str()), 0) << relative;
    }
};

// What a walk reported, as the tree it saw: a folder line "path/" for every folder entered
// and a line "path: name" for every name, each name taken to belong to the folder entered
// last; "path ! reason" for a folder that could not be read and "path -> not followed" for a
// link to a folder. Sorted, so the folders' own listing order does not matter, while a name
// listed after a sub-folder was entered, or a sub-folder entered out of depth-first order,
// lands under the wrong path and shows.
struct WalkRecord {
    std::vector<std::string> path_by_depth{""};
    std::vector<std::string> lines;
    void (*also)(std::string_view name, WalkRecord& record) = nullptr;
    std::string root;
    bool follow_links = false;
};

// The path of `name` in the folder of `depth` on the recorded way down.
std::string recorded_path(const WalkRecord& record, int depth, std::string_view name) {
    const std::string& parent = record.path_by_depth[static_cast<size_t>(depth)];
    return parent.empty() ? std::string(name) : parent + "/" + std::string(name);
}

void record_name(std::string_view name, void* context) {
    auto& record = *static_cast<WalkRecord*>(context);
    record.lines.push_back(record.path_by_depth.back() + ": " + std::string(name));
    if (record.also) record.also(name, record);
}

void record_folder(std::string_view name, int depth, void* context) {
    auto& record = *static_cast<WalkRecord*>(context);
    ASSERT_GE(depth, 1);
    ASSERT_LE(static_cast<size_t>(depth), record.path_by_depth.size()) << "skipped a level";
    record.path_by_depth.resize(depth);
    record.path_by_depth.push_back(recorded_path(record, depth - 1, name));
    record.lines.push_back(record.path_by_depth.back() + "/");
}

void record_unreadable(std::string_view name, int depth, int error, void* context) {
    auto& record = *static_cast<WalkRecord*>(context);
    std::string path = depth == 0 ? "(top)" : recorded_path(record, depth - 1, name);
    record.lines.push_back(path + " ! " + std::strerror(error));
}

void record_link(std::string_view name, int depth, void* context) {
    auto& record = *static_cast<WalkRecord*>(context);
    record.lines.push_back(recorded_path(record, depth - 1, name) + " -> not followed");
}

std::vector<std::string> walk(const std::string& path, bool tree, WalkRecord record = {}) {
    int fd = open_folder_for_listing(path);
    EXPECT_GE(fd, 0) << path;
    if (fd < 0) return {};
    FolderWalkCallbacks callbacks{record_name, record_folder, &record};
    callbacks.on_unreadable = record_unreadable;
    callbacks.on_link_not_followed = record_link;
    callbacks.follow_links = record.follow_links;
    if (tree) {
        walk_folder_tree(fd, callbacks);
    } else {
        walk_folder(fd, callbacks);
    }
    close(fd);
    std::sort(record.lines.begin(), record.lines.end());
    return record.lines;
}

std::vector<std::string> sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The last part of a long path, for a readable message.
std::string end_of(const std::string& line) {
    return line.size() > 60 ? line.substr(line.size() - 60) : line;
}

int open_descriptors() {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) != -1) ++count;
    return count;
}

TEST(Mp3Listing, EndsInDotMp3InAnyLetterCase) {
    struct Case {
        const char* name;
        bool listed;
    };
    for (Case c :
         {Case{"a - b.mp3", true}, Case{"a - b.MP3", true}, Case{"a - b.mP3", true},
          Case{".mp3", true}, Case{"mp3", false}, Case{"a.mp3.bak", false}, Case{"a_mp3", false},
          Case{"a.mp4", false}, Case{"a.np3", false}, Case{"", false}})
        EXPECT_EQ(is_mp3_listing_name(c.name), c.listed) << c.name;
}

// One tree holds every kind of entry the tree walk meets.
class AttributeTreeTest : public TreeTest {
  protected:
    void SetUp() override {
        TreeTest::SetUp();
        file("a - one.mp3");
        file("b - two.MP3");
        file(".mp3");
        file("cover.jpg");
        file("notes.mp3.txt");
        link("a - one.mp3", "song link.mp3");
        folder("sub");
        file("sub/c - three.mp3");
        folder("sub/deeper");
        file("sub/deeper/d - four.mp3");
        folder(".hidden");
        file(".hidden/h - hidden.mp3");
        folder("locked");
        file("locked/l - locked.mp3");
        ASSERT_EQ(chmod(at("locked").c_str(), 0555), 0);
        link("sub", "link to sub");
        link(root + "/sub", "absolute link.mp3");
        folder("loop");
        link("..", "loop/back");
        file("loop/x - loop.mp3");
        folder("Dir - Name.mp3");
        file("Dir - Name.mp3/e - inside.mp3");
        folder("empty");
    }
};

TEST_F(AttributeTreeTest, TreeWalkEntersFoldersReadOnlyOnesTooButNoLinksOrHiddenOnes) {
    std::vector<std::string> expected = sorted({
        ": a - one.mp3",
        ": b - two.MP3",
        ": .mp3",
        ": song link.mp3",
        ": absolute link.mp3",
        ": Dir - Name.mp3",  // a folder whose name fits is listed like a file, and entered
        "sub/",
        "sub: c - three.mp3",
        "sub/deeper/",
        "sub/deeper: d - four.mp3",
        "locked/",  // read-only: an archive, entered like any folder
        "locked: l - locked.mp3",
        "loop/",
        "loop: x - loop.mp3",
        "loop/back -> not followed",  // the links to folders are told, the one to a file not
        "link to sub -> not followed",
        "absolute link.mp3 -> not followed",
        "Dir - Name.mp3/",
        "Dir - Name.mp3: e - inside.mp3",
        "empty/",
    });
    EXPECT_EQ(walk(root, true), expected);
}

TEST_F(AttributeTreeTest, SingleFolderWalkListsTheTopFolderOnly) {
    EXPECT_EQ(walk(root, false),
              sorted({": a - one.mp3", ": b - two.MP3", ": .mp3", ": song link.mp3",
                      ": absolute link.mp3", ": Dir - Name.mp3"}));
}

TEST_F(AttributeTreeTest, TopFolderIsTakenAsGivenAndNothingStaysOpen) {
    int before = open_descriptors();
    // The folder the user names may itself be hidden, read-only or reached through a link.
    EXPECT_EQ(walk(at(".hidden"), true), std::vector<std::string>{": h - hidden.mp3"});
    EXPECT_EQ(walk(at("locked"), true), std::vector<std::string>{": l - locked.mp3"});
    EXPECT_EQ(walk(at("link to sub"), true),
              sorted({": c - three.mp3", "deeper/", "deeper: d - four.mp3"}));
    EXPECT_EQ(open_descriptors(), before);
}

// Symbolic links of every kind, below the scanned folder "tree": to a folder inside the tree
// ("album"), to one outside it twice over, to the folder above (a loop), to a file and to
// nothing.
class LinkTreeTest : public TreeTest {
  protected:
    void SetUp() override {
        TreeTest::SetUp();
        folder("outside");
        file("outside/o - outside.mp3");
        folder("tree");
        file("tree/a - top.mp3");
        folder("tree/album");
        file("tree/album/b - album.mp3");
        link("..", "tree/album/up");
        link("album", "tree/to album");
        link(at("outside"), "tree/to outside");
        link("../outside", "tree/again");
        link("album/b - album.mp3", "tree/song.mp3");
        link("nothing", "tree/dangling");
    }
};

TEST_F(LinkTreeTest, LinksToFoldersAreToldOrFollowedEnteringNoFolderTwice) {
    std::vector<std::string> plain = walk(at("tree"), true);
    EXPECT_EQ(plain, sorted({": a - top.mp3", ": song.mp3", "album/", "album: b - album.mp3",
                             "album/up -> not followed", "to album -> not followed",
                             "to outside -> not followed", "again -> not followed"}));

    WalkRecord following;
    following.follow_links = true;
    std::vector<std::string> followed = walk(at("tree"), true, following);
    // "album" and "to album" are one folder, "to outside" and "again" another: whichever
    // the folder lists first is entered, the other passed over, as the loop back up is.
    std::vector<std::string> expected = {": a - top.mp3", ": song.mp3",
                                         "dangling ! No such file or directory"};
    for (const char* name : {"album", "to album"}) {
        if (std::count(followed.begin(), followed.end(), std::string(name) + "/")) {
            expected.push_back(std::string(name) + "/");
            expected.push_back(std::string(name) + ": b - album.mp3");
        }
    }
    for (const char* name : {"to outside", "again"}) {
        if (std::count(followed.begin(), followed.end(), std::string(name) + "/")) {
            expected.push_back(std::string(name) + "/");
            expected.push_back(std::string(name) + ": o - outside.mp3");
        }
    }
    EXPECT_EQ(expected.size(), 7u) << "each folder entered once";
    EXPECT_EQ(followed, sorted(expected));
}

TEST_F(TreeTest, FolderThatMayNotBeReadIsToldWithItsReason) {
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root, who may read a folder of mode 000: the vanished "
                        "folders and the dangling link test the telling";
    folder("open");
    file("open/o.mp3");
    folder("private");
    file("private/p.mp3");
    folder("no search");  // may be listed, but nothing in it may be opened
    folder("no search/inner");
    ASSERT_EQ(chmod(at("private").c_str(), 0), 0);
    ASSERT_EQ(chmod(at("no search").c_str(), 0444), 0);
    EXPECT_EQ(walk(root, true), sorted({"open/", "open: o.mp3", "private ! Permission denied",
                                        "no search/", "no search/inner ! Permission denied"}));
}

TEST_F(TreeTest, FoldersThatCannotBeEnteredAreNotOpened) {
    file("plain.mp3");
    EXPECT_LT(open_folder_for_listing(at("missing")), 0);
    EXPECT_LT(open_folder_for_listing(at("plain.mp3")), 0);
    EXPECT_LT(open_folder_for_listing(""), 0);
}

TEST_F(TreeTest, RelativeFolderIsTakenFromTheWorkingFolderWhichStaysAsItWas) {
    folder("rel");
    folder("rel/inner");
    file("rel/inner/r - rel.mp3");
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(root.c_str()), 0);
    std::vector<std::string> lines = walk("rel/", true);
    char after[PATH_MAX];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_EQ(std::string(after), root);
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(lines, sorted({"inner/", "inner: r - rel.mp3"}));
}

TEST_F(TreeTest, EveryByteOfANameIsKept) {
    const std::vector<std::string> names = {
        "Blank  Name - With Blanks .mp3", "100% - Pure & Simple.mp3",
        "Line\nBreak - Two\nLines.mp3",   std::string("Bad\xff\xfe - UTF\xc3(8.mp3"),
        "Caf\xc3\xa9 - \xe2\x99\xab.mp3", "Tab\there - Back\\slash.mp3"};
    std::vector<std::string> expected;
    for (const std::string& name : names) {
        file(name);
        expected.push_back(": " + name);
    }
    EXPECT_EQ(walk(root, true), sorted(expected));
}

// Below the top folder the tree is far deeper than a path may be long, and the walk is only
// allowed a few open files: it must work from folder to folder and close as it goes.
TEST_F(TreeTest, TreeDeeperThanAnyPathIsWalkedWithFewFilesOpen) {
    constexpr int DEPTH = 2 * PATH_MAX / 3 + 10;  // "dd/" per level: 2 x PATH_MAX bytes
    std::vector<std::string> expected;
    std::string path;
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 1; level <= DEPTH; ++level) {
        // Every hundredth level has side folders listed before and after the way down, so
        // some are entered only on the way back up, through folders closed meanwhile.
        bool sides = level % 100 == 50;
        if (sides) {
            ASSERT_EQ(mkdirat(fd, "s1", 0755), 0);
        }
        ASSERT_EQ(mkdirat(fd, "dd", 0755), 0);
        if (sides) {
            ASSERT_EQ(mkdirat(fd, "s2", 0755), 0);
            for (const char* side : {"s1", "s2"}) {
                std::string side_path = path.empty() ? side : path + "/" + side;
                int side_fd = openat(fd, side, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                ASSERT_GE(side_fd, 0);
                close(openat(side_fd, "side.mp3", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
                close(side_fd);
                expected.push_back(side_path + "/");
                expected.push_back(side_path + ": side.mp3");
            }
        }
        int next = openat(fd, "dd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        path = path.empty() ? "dd" : path + "/dd";
        expected.push_back(path + "/");
        if (level % 500 == 0 || level == DEPTH) {
            close(openat(fd, "level.mp3", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
            expected.push_back(path + ": level.mp3");
        }
    }
    close(fd);
    ASSERT_GT(path.size(), 2u * PATH_MAX - 3);

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit tight = saved;
    tight.rlim_cur = open_descriptors() + 40;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    int before = open_descriptors();
    std::vector<std::string> lines = walk(root, true);
    int after = open_descriptors();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(after, before);
    expected = sorted(expected);
    std::vector<std::string> missing, extra;
    std::set_difference(expected.begin(), expected.end(), lines.begin(), lines.end(),
                        std::back_inserter(missing));
    std::set_difference(lines.begin(), lines.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first ..." << end_of(missing[0]);
    EXPECT_TRUE(extra.empty()) << extra.size() << " unexpected, first ..." << end_of(extra[0]);
}

// A walk stopped by `keep_going` has reported exactly the start of what the whole walk
// reports, in the same order, whether it stops between folders or within a long folder,
// and leaves nothing open.
TEST_F(TreeTest, StoppedWalkReportsTheStartOfTheWholeWalk) {
    for (int f = 0; f < 6; ++f) {
        std::string name = "f" + std::to_string(f);
        folder(name);
        folder(name + "/inner");
        file(name + "/inner/i.mp3");
        for (int n = 0; n < (f == 2 ? 700 : 3); ++n)
            file(name + "/" + std::to_string(n) + ".mp3");
    }
    struct Stopper {
        std::vector<std::string> seen;
        int asks_left;
    };
    auto run = [&](int asks) {
        Stopper stopper{{}, asks};
        FolderWalkCallbacks callbacks;
        callbacks.on_name = [](std::string_view name, void* context) {
            static_cast<Stopper*>(context)->seen.emplace_back(name);
        };
        callbacks.on_folder = [](std::string_view name, int, void* context) {
            static_cast<Stopper*>(context)->seen.push_back(std::string(name) + "/");
        };
        callbacks.keep_going = [](void* context) {
            return --static_cast<Stopper*>(context)->asks_left >= 0;
        };
        callbacks.context = &stopper;
        int fd = open_folder_for_listing(root);
        EXPECT_EQ(walk_folder_tree(fd, callbacks), asks > 1000);
        close(fd);
        return stopper.seen;
    };
    int before = open_descriptors();
    std::vector<std::string> whole = run(1 << 30);
    ASSERT_EQ(whole.size(), 6u * 2 + 6 * 4 + 697);
    for (int asks : {0, 1, 4, 7, 9}) {
        std::vector<std::string> part = run(asks);
        SCOPED_TRACE(asks);
        ASSERT_LT(part.size(), whole.size());
        EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin()));
    }
    EXPECT_EQ(open_descriptors(), before);
}

// Folders taken away while the walk runs: one not yet entered, and the one being listed
// (with a sub-folder still to come). What is gone is told; everything else is walked.
TEST_F(TreeTest, FoldersTakenAwayDuringTheWalkAreToldAndSkipped) {
    file("top.mp3");
    folder("gone");
    file("gone/never.mp3");
    folder("current");
    file("current/trigger.mp3");
    folder("current/child");
    file("current/child/never.mp3");
    folder("kept");
    file("kept/k.mp3");
    WalkRecord record;
    record.root = root;
    record.also = [](std::string_view name, WalkRecord& rec) {
        std::string command;
        if (name == "top.mp3") command = "rm -rf '" + rec.root + "/gone'";
        if (name == "trigger.mp3") command = "rm -rf '" + rec.root + "/current'";
        if (!command.empty()) {
            ASSERT_EQ(std::system(command.c_str()), 0);
        }
    };
    EXPECT_EQ(
        walk(root, true, record),
        sorted({": top.mp3", "gone ! No such file or directory", "current/", "current: trigger.mp3",
                "current/child ! No such file or directory", "kept/", "kept: k.mp3"}));
}

// The scans: the walk's names through the search format into the list.

using Pairs = std::vector<std::pair<std::string, std::string>>;

class ScanTest : public TreeTest {
  protected:
    void SetUp() override {
        TreeTest::SetUp();
        use_format({"", " - ", ".mp3", TITLE_FIRST});
    }
    void TearDown() override {
        reset_app_state();
        TreeTest::TearDown();
    }
    static void use_format(const SearchFormat& format) {
        reset_app_state();
        app.search_format = format;
    }
};

TEST_F(ScanTest, PresetAndCustomFormatsTakeTheNamesThatFitThem) {
    for (const char* name :
         {"Rain - Lanterns.mp3", "(Snow)Owls.mp3", "(Dust)-Crows.mp3", "[Fog] by Moths (hq).mp3",
          "Wind - Bells.MP3", "[Ice] by Geese (HQ).MP3", "cover.jpg"})
        file(name);
    folder("sub");
    file("sub/Hail - Frogs.mp3");
    struct Case {
        SearchFormat format;
        Pairs expected;
    };
    const Case cases[] = {
        {{"", " - ", ".mp3", TITLE_FIRST},
         {{"Hail", "Frogs"}, {"Rain", "Lanterns"}, {"Wind", "Bells"}}},
        {{"", " - ", ".mp3", ARTIST_FIRST},
         {{"Bells", "Wind"}, {"Frogs", "Hail"}, {"Lanterns", "Rain"}}},
        {{"(", ")", ".mp3", TITLE_FIRST}, {{"Dust", "-Crows"}, {"Snow", "Owls"}}},
        {{"(", ")", ".mp3", ARTIST_FIRST}, {{"-Crows", "Dust"}, {"Owls", "Snow"}}},
        {{"(", ")-", ".mp3", TITLE_FIRST}, {{"Dust", "Crows"}}},
        {{"(", ")-", ".mp3", ARTIST_FIRST}, {{"Crows", "Dust"}}},
        {{"[", "] by ", " (hq).mp3", TITLE_FIRST}, {{"Fog", "Moths"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.prefix + "title" + c.format.separator + "artist" + c.format.suffix);
        use_format(c.format);
        EXPECT_EQ(scan_folder_tree(root), 1);
        EXPECT_EQ(list_pairs(), c.expected);
        EXPECT_EQ(app.track_count, static_cast<int>(c.expected.size()));
    }
}

TEST_F(ScanTest, SameTrackInSeveralFoldersIsKeptOnceAsFirstFound) {
    file("Rain - Lanterns.mp3");
    folder("sub");
    file("sub/Rain - Lanterns.mp3");
    folder("sub/deeper");
    file("sub/deeper/RAIN - lanterns.mp3");
    file("sub/deeper/Rain - Lanterns .mp3");
    EXPECT_EQ(scan_folder_tree(root), 1);
    EXPECT_EQ(list_pairs(), (Pairs{{"Rain", "Lanterns"}, {"Rain", "Lanterns "}}));
    EXPECT_EQ(app.track_count, 2);
}

TEST_F(ScanTest, TreeScanSkipsWhatTheWalkDoesNotEnterAndSingleScanStaysOnTop) {
    file("Rain - Lanterns.mp3");
    folder("Dir - Name.mp3");
    file("Dir - Name.mp3/Snow - Owls.mp3");
    folder(".hidden");
    file(".hidden/Gone - Never.mp3");
    folder("locked");
    file("locked/Wind - Bells.mp3");
    ASSERT_EQ(chmod(at("locked").c_str(), 0555), 0);
    folder("plain");
    file("plain/Hail - Frogs.mp3");
    link(".hidden", "link");

    FolderScanCounts counts;
    EXPECT_EQ(add_folder_to_list(root, true, &counts), SCAN_DONE);
    EXPECT_EQ(list_pairs(), (Pairs{{"Dir", "Name"},
                                   {"Hail", "Frogs"},
                                   {"Rain", "Lanterns"},
                                   {"Snow", "Owls"},
                                   {"Wind", "Bells"}}));
    EXPECT_EQ(counts.links_not_followed, 1);
    EXPECT_EQ(counts.unreadable, 0);

    use_format({"", " - ", ".mp3", TITLE_FIRST});
    EXPECT_EQ(scan_folder(root), 1);
    EXPECT_EQ(list_pairs(), (Pairs{{"Dir", "Name"}, {"Rain", "Lanterns"}}));
}

// What the command line is told: the path of each name that did not match and of each folder
// that could not be read, built from the folder as it was named (a final "/" or not).
TEST_F(ScanTest, ExtrasTellThePathsOfUnmatchedNamesAndUnreadableFolders) {
    folder("music");
    file("music/Pink Floyd-Time.mp3");
    folder("music/Pink Floyd");
    file("music/Pink Floyd/Pink Floyd \xe2\x80\x93 Money.mp3");
    file("music/Pink Floyd/Pink Floyd - Echoes.mp3");
    folder("music/Pink Floyd/Live");
    link("missing", "music/Pink Floyd/Live/gone");
    struct Told {
        std::vector<std::string> lines;
    };
    FolderScanExtras extras;
    extras.follow_links = true;
    extras.on_unreadable = [](const std::string& path, int error, void* context) {
        static_cast<Told*>(context)->lines.push_back(path + " ! " + std::strerror(error));
    };
    extras.on_unmatched = [](const std::string& path, void* context) {
        static_cast<Told*>(context)->lines.push_back(path);
    };
    for (const std::string& top : {at("music"), at("music/")}) {
        SCOPED_TRACE(top);
        reset_app_state();
        app.search_format = SearchFormat{"", " - ", ".mp3", TITLE_FIRST};
        Told told;
        extras.context = &told;
        FolderScanCounts counts;
        EXPECT_EQ(add_folder_to_list(top, true, &counts, &extras), SCAN_DONE);
        EXPECT_EQ(sorted(told.lines),
                  sorted({at("music/Pink Floyd-Time.mp3"),
                          at("music/Pink Floyd/Pink Floyd \xe2\x80\x93 Money.mp3"),
                          at("music/Pink Floyd/Live/gone") + " ! No such file or directory"}));
        EXPECT_EQ(counts.unmatched, 2);
        EXPECT_EQ(counts.unreadable, 1);
        EXPECT_EQ(list_pairs(), (Pairs{{"Pink Floyd", "Echoes"}}));
    }
}

TEST_F(ScanTest, NamesReachTheListByteForByte) {
    for (const std::string& name :
         {std::string("100% - Pure & Simple.mp3"), std::string("Line\nBreak - Two\nLines.mp3"),
          std::string("Bad\xff\xfe - UTF\xc3(8.mp3"), std::string(" - Lead Blank .mp3"),
          std::string("%s%n - %d.mp3")})
        file(name);
    EXPECT_EQ(scan_folder(root), 1);
    EXPECT_EQ(list_pairs(), (Pairs{{"", "Lead Blank "},
                                   {"%s%n", "%d"},
                                   {"100%", "Pure & Simple"},
                                   {"Bad\xff\xfe", "UTF\xc3(8"},
                                   {"Line\nBreak", "Two\nLines"}}));
}

TEST_F(ScanTest, FolderThatCannotBeEnteredGivesZeroAndAddsNothing) {
    file("Rain - Lanterns.mp3");
    for (int (*scan)(std::string_view) : {scan_folder, scan_folder_tree}) {
        EXPECT_EQ(scan(at("missing")), 0);
        EXPECT_EQ(scan(at("Rain - Lanterns.mp3")), 0);
        EXPECT_EQ(scan(at("Rain - Lanterns.mp3/")), 0);
        EXPECT_EQ(app.track_head, nullptr);
    }
}

// The counts tell what the scan itself met and added, before the underscore conversion
// merges "Snow_Drops" into "Snow Drops"; a track the list held already is not added.
TEST_F(ScanTest, CountsTellWhatTheScanAddedBeforeTheConversion) {
    for (const char* name : {"Rain - Lanterns.mp3", "Snow_Drops - Owls.mp3",
                             "Snow Drops - Owls.mp3", "no separator.mp3"})
        file(name);
    app.convert_underscores = 1;
    add_track("Rain", "Lanterns");
    FolderScanCounts counts;
    EXPECT_EQ(add_folder_to_list(root, true, &counts), SCAN_DONE);
    EXPECT_EQ(counts.names, 4);
    EXPECT_EQ(counts.unmatched, 1);
    EXPECT_EQ(counts.added, 2);
    EXPECT_EQ(list_pairs(), (Pairs{{"Rain", "Lanterns"}, {"Snow Drops", "Owls"}}));
    EXPECT_EQ(app.track_count, 2);
}

// A path pattern sees the folders below the scanned one: the walk's way down, back up and
// into the next folder must give each name its own folders, with and without read-ahead.
TEST_F(ScanTest, APathPatternReadsTheFoldersBelowTheScannedOne) {
    for (const char* path :
         {"Nina Simone", "Nina Simone/Pastel Blues", "Nina Simone/Pastel Blues/Extra",
          "Nina Simone/Wild Is The Wind", "Owls", "Owls/Rain"})
        folder(path);
    for (const char* path :
         {"Top - Level.mp3", "Nina Simone/Pastel Blues/07 - Sinnerman.mp3",
          "Nina Simone/Pastel Blues/Extra/01 - Deeper.mp3",
          "Nina Simone/Wild Is The Wind/02 - Four Women.MP3", "Owls/02 - Loose.mp3",
          "Owls/Rain/01 - Dust.mp3", "Owls/Rain/notrack.mp3"})
        file(path);
    const int threads_before = read_ahead_threads;
    for (int threads : {0, 4}) {
        SCOPED_TRACE(threads);
        read_ahead_threads = threads;
        reset_app_state();
        ASSERT_EQ(set_path_pattern("%artist%/%album%/%track% - %title%", app.search_format), "");
        FolderScanCounts counts;
        EXPECT_EQ(add_folder_to_list(root, true, &counts), SCAN_DONE);
        EXPECT_EQ(list_pairs(), (Pairs{{"Deeper", "Pastel Blues"},
                                       {"Dust", "Owls"},
                                       {"Four Women", "Nina Simone"},
                                       {"Sinnerman", "Nina Simone"}}));
        EXPECT_EQ(counts.names, 7);
        EXPECT_EQ(counts.unmatched, 3);
    }
    read_ahead_threads = threads_before;

    // Scanned from "Owls", "Rain/01 - Dust.mp3" has one folder too few.
    reset_app_state();
    ASSERT_EQ(set_path_pattern("%artist%/%album%/%track% - %title%", app.search_format), "");
    EXPECT_EQ(scan_folder_tree(at("Owls")), SCAN_DONE);
    EXPECT_EQ(app.track_count, 0);
    ASSERT_EQ(set_path_pattern("%artist%/%track% - %title%", app.search_format), "");
    EXPECT_EQ(scan_folder(at("Owls")), SCAN_DONE);
    EXPECT_EQ(app.track_count, 0);
    EXPECT_EQ(scan_folder_tree(at("Owls")), SCAN_DONE);
    EXPECT_EQ(list_pairs(), (Pairs{{"Dust", "Rain"}}));
}

}  // namespace
