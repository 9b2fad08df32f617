// The file cache: when a row counts, and every fault of the database turning into a run
// that reads the files and gives what a run without the cache gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cache/cache_record.h"
#include "cache/file_cache.h"
#include "media/media_read.h"
#include "melodex.h"
#include "support/track_list_check.h"
#include "tracks/folder_scan.h"
#include "tracks/track_list.h"
#include "unit/output_files.h"

namespace fs = std::filesystem;

namespace {

// A file of the MPEG fixtures with an ID3v1 tag holding `title` and `artist`.
std::string tagged_mp3(const char* fixture, const std::string& title, const std::string& artist) {
    std::string bytes = read_file(std::string(MELODEX_TEST_DATA "/mpeg/") + fixture);
    // The tag is the last 128 bytes of the file: 3 for the mark, 30 for the title, 30 for the
    // artist, and 65 more to fill it up.
    std::string tag = "TAG";
    // A text is cut at 30 bytes or filled up with NULs: "Title a.mp3" has 11 bytes and gets 19.
    // The min keeps the unsigned subtraction from wrapping for a longer text.
    tag += title.substr(0, 30) + std::string(30 - std::min<size_t>(30, title.size()), '\0');
    tag += artist.substr(0, 30) + std::string(30 - std::min<size_t>(30, artist.size()), '\0');
    tag += std::string(128 - tag.size(), '\0');
    tag.back() = '\xFF';  // no genre
    return bytes + tag;
}

// Compares two records field by field, so that a failure names the field. The sampling rate and
// channels of the facts are not among them; the record test below compares those itself.
void expect_same_record(const MediaFile& a, const MediaFile& b, const std::string& name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(a.stamp.inode, b.stamp.inode);
    EXPECT_EQ(a.stamp.changed_ns, b.stamp.changed_ns);
    EXPECT_EQ(a.tags_state, b.tags_state);
    EXPECT_EQ(a.tags.title, b.tags.title);
    EXPECT_EQ(a.tags.artist, b.tags.artist);
    EXPECT_EQ(a.facts_state, b.facts_state);
    EXPECT_EQ(a.facts.format, b.facts.format);
    EXPECT_EQ(a.facts.bit_rate, b.facts.bit_rate);
    EXPECT_EQ(a.facts.milliseconds, b.facts.milliseconds);
    const MpegInfo& x = a.facts.mpeg;
    const MpegInfo& y = b.facts.mpeg;
    EXPECT_EQ(x.version, y.version);
    EXPECT_EQ(x.layer, y.layer);
    // The texts are compared by content here; whether they are the very same pointers is checked
    // apart, where it matters.
    EXPECT_STREQ(x.channel_mode, y.channel_mode);
    EXPECT_STREQ(x.emphasis, y.emphasis);
    EXPECT_EQ(x.copyright, y.copyright);
    EXPECT_EQ(x.original, y.original);
    EXPECT_EQ(x.bit_rate, y.bit_rate);
    EXPECT_EQ(x.frame_count, y.frame_count);
    EXPECT_EQ(x.sampling_rate, y.sampling_rate);
    EXPECT_EQ(x.vbr, y.vbr);
    EXPECT_EQ(x.frame_length, y.frame_length);
    EXPECT_EQ(x.first_frame, y.first_frame);
    EXPECT_EQ(x.audio_bytes, y.audio_bytes);
    EXPECT_EQ(x.milliseconds, y.milliseconds);
    EXPECT_EQ(x.playing_time, y.playing_time);
}

// SQL run on the cache file from outside, as another program (or a test) would.
void run_sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    // The message is allocated by SQLite and belongs to the caller; freeing a null one does
    // nothing.
    sqlite3_free(error);
    sqlite3_close(db);
}

// lstat does not follow links, so a link that leads nowhere still counts as there.
bool exists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

const std::vector<std::string> FILES = {"a.mp3", "b.mp3", "c.mp3", "d.mp3"};
// Goes with FILES by index: "b.mp3" is made from "vbr_xing.mp3". A name added there needs a
// fixture here.
const char* const FIXTURES[] = {"cbr_plain.mp3", "vbr_xing.mp3", "mpeg25.mp3", "damaged.mp3"};

// Gives each test four tagged files in a music folder of its own and a place for the cache beside
// it. The tests set three views against each other: what a scan through the cache gives, what
// reading the files directly gives, and which rows the database holds afterwards.
class FileCacheTest : public ::testing::Test {
  protected:
    // Has to stay the first member: the two paths below are built from it when the fixture is
    // constructed.
    ScratchFolder scratch;
    std::string music = scratch.file("music");
    std::string cache_path = scratch.file("cache/files.sqlite");

    void SetUp() override {
        ASSERT_EQ(mkdir(music.c_str(), 0755), 0);
        // The cache lies beside the music folder, not in it, so a folder scan never meets the
        // database files.
        ASSERT_EQ(mkdir(scratch.file("cache").c_str(), 0700), 0);
        for (size_t i = 0; i < FILES.size(); ++i)
            write_file(at(FILES[i]), tagged_mp3(FIXTURES[i], "Title " + FILES[i], "Artist"));
    }

    std::string at(const std::string& name) const { return music + "/" + name; }

    struct ScanOutcome {
        std::vector<int> results;  // per file: 2 its row, 1 read, 0 not readable
        std::vector<MediaFile> files;
        std::string fault;
    };

    // One scan of `names` in the music folder through the cache, as the folder scan does it.
    ScanOutcome scan(const std::vector<std::string>& names = FILES,
                     unsigned parts = MEDIA_TAGS | MEDIA_FACTS) const {
        ScanOutcome outcome;
        CacheScan cached;
        // The answer is not looked at: with a faulty cache the loop below must still run and read
        // every file.
        cache_scan_begin(cached, cache_path, music, true);
        int fd = open(music.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (const std::string& name : names) {
            MediaFile file;
            std::string key = cached.prefix + name;
            // Null when no database is open, which makes the call below read the file itself.
            const LoadedRows* rows = cached.cache.db ? &cached.rows : nullptr;
            outcome.results.push_back(
                read_media_file_cached(rows, fd, name.c_str(), key, parts, file));
            // Reports the outcome of each file, read or served, so that new records are kept and
            // the rows of files met are not dropped at the end.
            cache_scan_file(cached, key, file);
            outcome.files.push_back(file);
        }
        close(fd);
        cache_scan_end(cached, true);
        // Taken after the end of the scan, so that a fault met while the rows are being kept is in
        // it too.
        outcome.fault = cached.cache.fault;
        return outcome;
    }

    // What a read without any cache gives.
    std::vector<MediaFile> direct(const std::vector<std::string>& names = FILES) const {
        std::vector<MediaFile> files;
        for (const std::string& name : names) {
            MediaFile file;
            read_media_file(AT_FDCWD, at(name).c_str(), MEDIA_TAGS | MEDIA_FACTS, file);
            files.push_back(file);
        }
        return files;
    }

    std::set<std::string> cached_paths() const {
        FileCache cache;
        LoadedRows rows;
        // Opens the database anew, so only what a scan really stored is seen, not what it held in
        // memory.
        EXPECT_EQ(cache_open(cache, cache_path, false), 1) << cache.fault;
        cache_rows_below(cache, "/", true, rows);
        cache_close(cache);
        std::set<std::string> paths;
        // Only the file name is kept, so files of one name in two folders would count once; the
        // tests give their files different names.
        for (const LoadedRow& row : rows.rows)
            paths.insert(fs::path(loaded_row_path(rows, row)).filename().string());
        return paths;
    }
};

TEST_F(FileCacheTest, ASecondScanTakesEveryRowAndGivesWhatTheFilesGive) {
    // No database exists yet, so each file is read (1) and its row kept; the second scan is then
    // served by all four rows (2).
    ScanOutcome first = scan();
    EXPECT_EQ(first.results, (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(first.fault, "");
    ScanOutcome second = scan();
    EXPECT_EQ(second.results, (std::vector<int>{2, 2, 2, 2}));
    std::vector<MediaFile> truth = direct();
    for (size_t i = 0; i < FILES.size(); ++i)
        expect_same_record(second.files[i], truth[i], FILES[i]);
    // The texts are the reader's own, not copies.
    EXPECT_EQ(second.files[1].facts.mpeg.channel_mode, truth[1].facts.mpeg.channel_mode);
    EXPECT_EQ(second.files[0].tags.title, "Title a.mp3");
}

// Each case fills the cache, changes "a.mp3" in one way and scans again. A changed stamp means
// reading the file and replacing its row, while a path that is no longer met as a file loses its
// row.
TEST_F(FileCacheTest, ARowCountsOnlyWhileTheWholeStampIsUnchanged) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> change;
        int result;           // for the file "a.mp3" (or its new name) on the next scan
        const char* scanned;  // the name the next scan meets instead of "a.mp3"
        bool row_kept;        // a row of "a.mp3" is there after that scan
    };
    const Case cases[] = {
        {"unchanged", [](const std::string&) {}, 2, "a.mp3", true},
        {"touched",
         [](const std::string& path) {
             // Null times set both to now; the contents stay the same, yet the row no longer
             // counts.
             ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0);
         },
         1, "a.mp3", true},
        {"rewritten at the same size, its time put back",
         [](const std::string& path) {
             struct stat before;
             ASSERT_EQ(stat(path.c_str(), &before), 0);
             std::string bytes = read_file(path);
             // The tag starts 128 bytes before the end and the title 3 bytes into it. "Other"
             // replaces "Title", five letters each, so the size stays the same.
             bytes.replace(bytes.size() - 128 + 3, 5, "Other");
             write_file(path, bytes);
             // Size and modification time are now as before, but the change time cannot be put
             // back: the system moves it on with the write and with this very call. Only that part
             // of the stamp gives the rewrite away.
             timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         },
         1, "a.mp3", true},
        {"renamed",
         [](const std::string& path) {
             // The new path has no row, so the file is read although its contents are the same;
             // the row of the old path is not met and goes.
             ASSERT_EQ(rename(path.c_str(), (path + ".moved.mp3").c_str()), 0);
         },
         1, "a.mp3.moved.mp3", false},
        {"deleted", [](const std::string& path) { ASSERT_EQ(unlink(path.c_str()), 0); }, 0, "a.mp3",
         false},
        {"replaced by a folder",
         [](const std::string& path) {
             ASSERT_EQ(unlink(path.c_str()), 0);
             // The path is there but is no file to read, so it gives 0 and its row goes as for a
             // deleted one.
             ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
         },
         0, "a.mp3", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // An earlier case may have left a folder under this name, which remove_all clears as well;
        // neither call minds a name that is not there.
        fs::remove_all(at("a.mp3"));
        fs::remove(at("a.mp3.moved.mp3"));
        write_file(at("a.mp3"), tagged_mp3("cbr_plain.mp3", "Title a.mp3", "Artist"));
        unlink(cache_path.c_str());
        scan();
        test.change(at("a.mp3"));
        std::vector<std::string> names = FILES;
        names[0] = test.scanned;
        ScanOutcome next = scan(names);
        EXPECT_EQ(next.results[0], test.result);
        // The neighbour was not touched and must still be served by its row, so a change costs
        // only the file it happened to.
        EXPECT_EQ(next.results[1], 2);
        if (test.result == 1) {
            expect_same_record(next.files[0], direct(names)[0], test.scanned);
        }
        EXPECT_EQ(cached_paths().count("a.mp3") == 1, test.row_kept);
        // What was read again counts on the scan after.
        if (test.result == 1) {
            EXPECT_EQ(scan(names).results[0], 2);
        }
    }
}

TEST_F(FileCacheTest, ARowOfTagsLendsThemToAReadOfFactsAndKeepsBoth) {
    EXPECT_EQ(scan(FILES, MEDIA_TAGS).results[0], 1);
    // The row holds tags but no facts, so the file has to be read again. The new row must take
    // over the tags it had, or the third scan, which wants both, would read once more.
    EXPECT_EQ(scan(FILES, MEDIA_FACTS).results[0], 1);
    ScanOutcome both = scan(FILES, MEDIA_TAGS | MEDIA_FACTS);
    EXPECT_EQ(both.results, (std::vector<int>{2, 2, 2, 2}));
    expect_same_record(both.files[2], direct()[2], "c.mp3");
}

TEST_F(FileCacheTest, TheLogARunLeavesGoesIntoTheDatabaseWithTheNextScan) {
    scan();
    EXPECT_GT(fs::file_size(cache_path + "-wal"), 0u);  // closing leaves it as it is
    // All rows are served this time, so nothing new is written and the log stays empty after its
    // contents went into the database.
    scan();
    EXPECT_EQ(fs::file_size(cache_path + "-wal"), 0u);
    // The rows are in the database file itself.
    fs::remove(cache_path + "-wal");
    // With both side files gone, the rows found next can only come from the database file.
    fs::remove(cache_path + "-shm");
    EXPECT_EQ(cached_paths().size(), FILES.size());
}

// The rows below a folder load in parts split at the keys kept for it: every one comes once,
// with its own record, and none from outside the folder, whatever keys are kept.
TEST_F(FileCacheTest, TheRowsBelowAFolderLoadWholeAndOnce) {
    FileCache cache;
    ASSERT_EQ(cache_open(cache, cache_path, false), 1);
    std::vector<CacheRow> rows;
    std::set<std::string> below, direct;
    // Every tenth path goes into the subfolder: 500 there and 4500 directly in the folder.
    for (int i = 0; i < 5000; ++i) {
        std::string path = std::string(i % 10 == 0 ? "/m/sub/" : "/m/") + std::to_string(i);
        (i % 10 == 0 ? below : direct).insert(path);
        rows.push_back(CacheRow{path, {}});
        rows.back().file.tags_state = READ_DONE;
        // The title repeats the number at the end of the path, so a record handed out with the
        // wrong path is noticed below.
        rows.back().file.tags.title = std::to_string(i);
    }
    // From here on below holds all 5000 paths, what a load with subfolders gives, and direct the
    // 4500 of a load without.
    below.insert(direct.begin(), direct.end());
    // These lie close around the range: "/m" is the folder's own path, and "/m0/1" sorts right
    // behind the last "/m/..." because '0' follows '/' in ASCII.
    for (const char* outside : {"/l/1", "/m", "/m0/1", "/n/1"})
        rows.push_back(CacheRow{outside, {}});
    ASSERT_EQ(cache_write(cache, {}, rows), 1);
    const std::vector<std::vector<std::string>> splits = {
        {},
        {"/m/2500"},
        {"/m/1", "/m/3", "/m/5", "/m/sub/", "/m/sub/5", "/m/sub/9"},
        {"/m/", "/m/9999"},  // the ends of the range, and past its last row
    };
    for (const std::vector<std::string>& keys : splits)
        for (bool with_subfolders : {true, false}) {
            SCOPED_TRACE(keys.size());
            // The keys replace the ones the round before kept for this folder; otherwise the
            // number found would grow from round to round.
            ASSERT_EQ(cache_keep_splits(cache, "/m", keys), 1);
            // Keys kept for the folders around it are none of its own.
            ASSERT_EQ(cache_keep_splits(cache, "/l", {"/l/1"}), 1);
            ASSERT_EQ(cache_keep_splits(cache, "/m0", {"/m0/1"}), 1);
            LoadedRows loaded;
            size_t found = 0;
            ASSERT_EQ(cache_rows_below(cache, "/m", with_subfolders, loaded, &found), 1);
            // The key "/m/" is the start of the range and splits nothing, so it is not counted:
            // the last list has two keys and gives 1, the third gives all of its 6.
            EXPECT_EQ(found, keys.size() - (keys.size() > 0 && keys[0] == "/m/"));
            std::set<std::string> paths;
            for (const LoadedRow& row : loaded.rows) {
                std::string path(loaded_row_path(loaded, row));
                MediaFile file;
                loaded_row_decode(loaded, row, file);
                EXPECT_EQ("/" + file.tags.title, path.substr(path.rfind('/')));
                paths.insert(path);
            }
            // A row loaded twice would fold into one path and leave the set smaller than the
            // count.
            EXPECT_EQ(paths.size(), loaded_rows_count(loaded));
            EXPECT_EQ(paths, with_subfolders ? below : direct);
        }
    cache_close(cache);
}

// While the rows load, the folder helpers ask the database for a folder's rows: the answers
// are those the loaded rows give, and a row served so is met, not dropped, at the scan's end.
TEST_F(FileCacheTest, RowsAskedOfTheDatabaseAnswerAsTheLoadedRowsDo) {
    ASSERT_EQ(mkdir(at("sub").c_str(), 0755), 0);
    write_file(at("sub/e.mp3"), tagged_mp3("cbr_plain.mp3", "E", "Artist"));
    write_file(at("z.mp3"), tagged_mp3("cbr_plain.mp3", "Z", "Artist"));
    // "d.mp3" is in the folder but left out of this scan, so it is a file without a row. "c.mp3"
    // gets a row and is then touched, so its stamp no longer fits.
    const std::vector<std::string> names = {"a.mp3", "b.mp3", "c.mp3", "sub/e.mp3", "z.mp3"};
    scan(names);
    ASSERT_EQ(utimensat(AT_FDCWD, at("c.mp3").c_str(), nullptr, 0), 0);

    CacheScan cached;
    ASSERT_EQ(cache_scan_begin(cached, cache_path, music, true), 1);
    // The answers below hold for the files directly in this folder, so "sub/e.mp3" stays unknown
    // until its own folder is asked for, although it has a row.
    cache_scan_ask_folder(cached, cached.prefix);
    int fd = open(music.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct Case {
        const char* name;
        int answer;
    };
    // The rows of "sub/" sort before "z.mp3": the folder's rows are found past them.
    for (Case test :
         {Case{"a.mp3", ROW_SERVED}, Case{"b.mp3", ROW_SERVED}, Case{"c.mp3", ROW_UNKNOWN},
          Case{"d.mp3", ROW_NONE}, Case{"z.mp3", ROW_SERVED}, Case{"sub/e.mp3", ROW_UNKNOWN}}) {
        SCOPED_TRACE(test.name);
        FileStamp stamp;
        EXPECT_TRUE(file_stamp_now(fd, test.name, stamp) || test.answer == ROW_NONE);
        std::string key = cached.prefix + test.name;
        std::string bytes;
        // Only the tags are asked for, while the rows hold tags and facts: a row with more than is
        // wanted serves as well.
        EXPECT_EQ(cache_scan_ask_row(cached, key, stamp, MEDIA_TAGS, bytes), test.answer);
        const LoadedRow* row = loaded_rows_find(cached.rows, key);
        // ROW_NONE means that there is no row; ROW_UNKNOWN leaves it open, and for "c.mp3" and
        // "sub/e.mp3" the loaded rows do have one.
        EXPECT_EQ(row == nullptr, test.answer == ROW_NONE);
        // The record comes back only with ROW_SERVED, byte for byte as the loaded row holds it;
        // the other answers leave the bytes empty.
        EXPECT_EQ(bytes,
                  test.answer == ROW_SERVED && row ? loaded_row_record(cached.rows, *row) : "");
    }
    // The next folder asked for answers in its place.
    cache_scan_ask_folder(cached, cached.prefix + "sub/");
    for (auto [name, answer] : {std::pair{"sub/e.mp3", ROW_SERVED}, {"a.mp3", ROW_UNKNOWN}}) {
        FileStamp stamp;
        EXPECT_TRUE(file_stamp_now(fd, name, stamp));
        std::string bytes;
        EXPECT_EQ(cache_scan_ask_row(cached, cached.prefix + name, stamp, MEDIA_TAGS, bytes),
                  answer)
            << name;
    }
    close(fd);
    // Nothing else met: the rows not served go.
    cache_scan_end(cached, true);
    // No file was reported with cache_scan_file, so being served is all that kept these four rows.
    // "c.mp3" had a row but was not served, and its row is gone.
    EXPECT_EQ(cached_paths(), (std::set<std::string>{"a.mp3", "b.mp3", "e.mp3", "z.mp3"}));
}

TEST_F(FileCacheTest, AScanWithoutSubfoldersLeavesTheRowsBelowThem) {
    ASSERT_EQ(mkdir(at("deeper").c_str(), 0755), 0);
    write_file(at("deeper/e.mp3"), tagged_mp3("cbr_plain.mp3", "E", "Artist"));
    CacheScan deep;
    cache_scan_begin(deep, cache_path, music + "/deeper", true);
    MediaFile file;
    // Null rows make this a plain read, as in a scan without a database; the result is then kept
    // under the key of the deeper folder.
    ASSERT_EQ(read_media_file_cached(nullptr, AT_FDCWD, at("deeper/e.mp3").c_str(),
                                     deep.prefix + "e.mp3", MEDIA_TAGS, file),
              1);
    cache_scan_file(deep, deep.prefix + "e.mp3", file);
    cache_scan_end(deep, true);
    CacheScan flat;
    cache_scan_begin(flat, cache_path, music, false);
    // The only row belongs to a subfolder, outside what a flat scan covers. For the same reason
    // the end of that scan, which met no file at all, must not drop it.
    EXPECT_EQ(loaded_rows_count(flat.rows), 0u);
    cache_scan_end(flat, true);
    EXPECT_EQ(cached_paths(), (std::set<std::string>{"e.mp3"}));
}

// Each fault: the scan reads every file, gives what the files give, says why once, and the
// cache is moved aside (or rebuilt) where it is damaged or not ours.
TEST_F(FileCacheTest, EveryFaultOfTheDatabaseMeansReadingTheFiles) {
    // The function spoils a cache that a scan has just filled; the two flags say what must become
    // of it, during the spoiled run and on the run after.
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> spoil;
        const char* reason;  // in the message; empty: no message at all
        bool moved_aside;
        bool works_next_time;
    };
    const Case cases[] = {
        {"not a database",
         [](const std::string& path) { write_file(path, std::string(10000, 'x')); },
         "file is not a database", true, true},
        {"truncated",
         [](const std::string& path) {
             FileCache cache;
             std::vector<CacheRow> rows;
             // The paths alone come to more than 200000 bytes, so the cut to 4196 bytes below is
             // sure to lose rows.
             for (int i = 0; i < 2000; ++i)
                 rows.push_back(CacheRow{"/zz/" + std::to_string(i) + std::string(100, 'p'), {}});
             rows.back().file.tags_state = READ_DONE;
             ASSERT_EQ(cache_open(cache, path, false), 1);
             cache_write(cache, {}, rows);
             cache_close(cache);
             // Without this the rows could still be in the log, and cutting the database file
             // would not touch them.
             run_sql(path, "PRAGMA wal_checkpoint(TRUNCATE)");  // the rows into the file
             ASSERT_EQ(truncate(path.c_str(), 4096 + 100), 0);
         },
         "malformed", true, true},
        {"another program's tables",
         [](const std::string& path) {
             // The result is a sound SQLite database that holds something else, so it has to be
             // told apart by its contents, not by an error of SQLite.
             unlink(path.c_str());
             run_sql(path, "CREATE TABLE songs(name TEXT); INSERT INTO songs VALUES('x')");
         },
         "not a Melodex file cache", true, true},
        {"a schema version we do not know",
         [](const std::string& path) {
             run_sql(path, "DELETE FROM files; PRAGMA user_version = 99");
         },
         "newer Melodex", true, true},
        {"a row whose record is cut short",
         [](const std::string& path) {
             run_sql(path, "UPDATE files SET record = substr(record, 1, length(record) - 1)");
         },
         "never writes", true, true},
        {"a row whose record has bytes left over",
         [](const std::string& path) {
             run_sql(path, "UPDATE files SET record = record || x'00'");
         },
         "never writes", true, true},
        {"a row whose record starts with an unknown read state",
         [](const std::string& path) {
             run_sql(path, "UPDATE files SET record = x'07' || substr(record, 2)");
         },
         "never writes", true, true},
        {"a row with text for its record",
         [](const std::string& path) { run_sql(path, "UPDATE files SET record = 'x'"); },
         "never writes", true, true},
        {"a row with text for its size",
         [](const std::string& path) { run_sql(path, "UPDATE files SET size = 'big'"); },
         "never writes", true, true},
        {"our older version, rebuilt in place",
         [](const std::string& path) {
             // The only fault without a message: a version below the current one is replaced where
             // it lies, and nothing is moved aside.
             run_sql(path,
                     "DROP TABLE files; CREATE TABLE files(path BLOB PRIMARY KEY); "
                     "INSERT INTO files VALUES(x'2f61'); PRAGMA user_version = 0");
         },
         "", false, true},
        {"a folder where the file should be",
         [](const std::string& path) {
             // The folder is left where it is, neither moved nor replaced, so the next run meets
             // the same fault and reads the files again.
             unlink(path.c_str());
             ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
         },
         "not a regular file", false, false},
    };
    const std::vector<MediaFile> truth = direct();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The cache path may be a folder after a case, and a ".damaged" file left by an earlier
        // one would hide whether this case moved its own aside.
        fs::remove_all(cache_path);
        fs::remove(cache_path + ".damaged");
        scan();  // a sound cache of every file first
        test.spoil(cache_path);
        ScanOutcome spoiled = scan();
        // No row is used once the database is found at fault, not even one that might still be
        // sound.
        EXPECT_EQ(spoiled.results, (std::vector<int>{1, 1, 1, 1}));
        for (size_t i = 0; i < FILES.size(); ++i)
            expect_same_record(spoiled.files[i], truth[i], FILES[i]);
        if (test.reason[0] == '\0') {
            EXPECT_EQ(spoiled.fault, "");
        } else {
            EXPECT_NE(spoiled.fault.find(test.reason), std::string::npos) << spoiled.fault;
            EXPECT_NE(spoiled.fault.find("working without the file cache"), std::string::npos);
            // The message has to fit on one line.
            EXPECT_EQ(spoiled.fault.find('\n'), std::string::npos);
        }
        EXPECT_EQ(exists(cache_path + ".damaged"), test.moved_aside);
        // The log of a file moved aside goes with it, or it would be applied to the next one.
        if (test.moved_aside) {
            EXPECT_FALSE(exists(cache_path + "-wal"));
        }
        ScanOutcome next = scan();
        if (test.works_next_time) {
            // A new cache was built (or the old one rebuilt) and filled by the spoiled run
            // or this one.
            EXPECT_EQ(next.fault, "");
            EXPECT_EQ(scan().results, (std::vector<int>{2, 2, 2, 2}));
        } else {
            // The cause is still in place, so every file is read again.
            EXPECT_EQ(next.results, (std::vector<int>{1, 1, 1, 1}));
        }
    }
}

TEST_F(FileCacheTest, ABusyCacheIsGivenUpAfterItsTimeoutWithTheFilesRead) {
    scan();
    // Makes one row out of date, so that the scan has something to write; with every row served,
    // the lock might not be noticed at all.
    ASSERT_EQ(utimensat(AT_FDCWD, at("a.mp3").c_str(), nullptr, 0), 0);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(cache_path.c_str(), &holder), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, and the DELETE matches no row. With a
    // write-ahead log others can still read meanwhile but not write.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE; DELETE FROM files WHERE 0", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    ScanOutcome busy = scan();
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // The rows could still be read; only keeping the new one failed.
    EXPECT_EQ(busy.results, (std::vector<int>{1, 2, 2, 2}));
    expect_same_record(busy.files[0], direct()[0], "a.mp3");
    EXPECT_NE(busy.fault.find("locked"), std::string::npos) << busy.fault;
    // A lock held by someone else is no damage, so the database stays in its place.
    EXPECT_FALSE(exists(cache_path + ".damaged"));
    // The record of "a.mp3" could not be kept while the lock was held, so the file is read once
    // more, while the other rows are still there.
    EXPECT_EQ(scan().results, (std::vector<int>{1, 2, 2, 2}));
}

TEST_F(FileCacheTest, AHomeThatCannotBeWrittenMeansReadingTheFiles) {
    // The folder may be entered but not written, so the folders on the way to the cache cannot be
    // made.
    ASSERT_EQ(chmod(scratch.path.c_str(), 0555), 0);
    std::string path = scratch.file("home/.cache/melodex/files.sqlite");
    // File modes do not hold back the superuser, so the attempt runs in a child process as an
    // unprivileged user; a negative answer means that there was none to run as.
    int answer = run_in_child(
        [&] {
            FileCache cache;
            return cache_open(cache, path, true) == 0 &&
                   cache.fault.find("Permission denied") != std::string::npos;
        },
        true);
    // Put back before anything can leave the test, as the skip below does, so that the scratch
    // folder can be cleared.
    chmod(scratch.path.c_str(), 0755);
    if (answer < 0) GTEST_SKIP() << "no unprivileged user to run as";
    EXPECT_EQ(answer, 1);
}

// The record's numbers at the ends of their ranges come back whole, and bytes no encoding
// gives are refused.
TEST(FileCacheRecord, GivesBackEveryFieldAndRefusesWhatItNeverWrites) {
    MediaFile extreme;
    extreme.tags_state = READ_DONE;
    // A title of 302 bytes beside an empty artist tries a long length and a length of zero in one
    // record.
    extreme.tags = FileTags{std::string(300, 't') + "\xC3\xA9", ""};
    extreme.facts_state = READ_DONE;
    extreme.facts.format = static_cast<AudioFormat>(AUDIO_FORMAT_COUNT - 1);
    extreme.facts.bit_rate = INT32_MIN;
    extreme.facts.sampling_rate = UINT32_MAX;
    extreme.facts.channels = UINT16_MAX;
    extreme.facts.milliseconds = INT64_MAX;
    MpegInfo& mpeg = extreme.facts.mpeg;
    mpeg.version = 3;
    mpeg.layer = 1;
    mpeg.channel_mode = MPEG_CHANNEL_MODES[3];
    mpeg.emphasis = MPEG_EMPHASES[3];
    mpeg.bit_rate = INT32_MAX;
    mpeg.frame_count = UINT32_MAX;
    mpeg.first_frame = INT64_MAX;
    mpeg.playing_time = "1234:56";
    std::string bytes;
    encode_cache_record(extreme, bytes);
    MediaFile back;
    ASSERT_TRUE(decode_cache_record(bytes, back));
    expect_same_record(back, extreme, "extreme");
    // The shared comparison leaves these two out, so they are checked here.
    EXPECT_EQ(back.facts.sampling_rate, UINT32_MAX);
    EXPECT_EQ(back.facts.channels, UINT16_MAX);

    std::string plain;
    encode_cache_record(MediaFile{}, plain);
    // Decodes into the record that still holds the extreme values, so a field the decoder did not
    // set would keep its old content; the empty emphasis shows that it is overwritten.
    ASSERT_TRUE(decode_cache_record(plain, back));
    EXPECT_STREQ(back.facts.mpeg.emphasis, "");
    const size_t emphasis_at = 13;  // one byte for each field before it, as all are 0
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each case changes one thing in the plain record, which was accepted above, so it is that
    // change which gets it refused.
    const Case refused[] = {
        {"nothing", ""},
        {"cut short", plain.substr(0, plain.size() - 1)},
        {"bytes left over", plain + '\0'},
        {"a number of eleven bytes", std::string(10, '\x80') + '\x01' + plain.substr(1)},
        {"a title longer than the record", '\x01' + std::string("\x7F") + plain.substr(2)},
        {"the reserved emphasis",
         plain.substr(0, emphasis_at) + '\x03' + plain.substr(emphasis_at + 1)},
        {"an unknown format", plain.substr(0, 4) + '\x7F' + plain.substr(5)},
    };
    for (const Case& test : refused)
        EXPECT_FALSE(decode_cache_record(test.bytes, back)) << test.name;
}

TEST(FileCacheLocation, ComesFromXdgCacheHomeElseHome) {
    const char* saved_xdg = std::getenv("XDG_CACHE_HOME");
    const char* saved_home = std::getenv("HOME");
    // Copied because setenv and unsetenv may invalidate what getenv returned; afterwards the two
    // pointers only tell whether a variable was set.
    std::string xdg = saved_xdg ? saved_xdg : "";
    std::string home = saved_home ? saved_home : "";
    struct Case {
        const char* xdg;  // null: unset
        const char* expected;
    };
    // Only an absolute XDG_CACHE_HOME is used; an empty or a relative one counts as unset and the
    // path comes from HOME.
    const Case cases[] = {
        {"/x/cache", "/x/cache/melodex/files.sqlite"},
        {"", "/h/me/.cache/melodex/files.sqlite"},
        {nullptr, "/h/me/.cache/melodex/files.sqlite"},
        {"relative/cache", "/h/me/.cache/melodex/files.sqlite"},
    };
    setenv("HOME", "/h/me", 1);
    for (const Case& test : cases) {
        if (test.xdg) {
            setenv("XDG_CACHE_HOME", test.xdg, 1);
        } else {
            unsetenv("XDG_CACHE_HOME");
        }
        EXPECT_EQ(default_cache_path(), test.expected) << (test.xdg ? test.xdg : "unset");
    }
    // The environment is shared by the whole process, so a variable that was unset before is unset
    // again rather than left empty.
    saved_home ? setenv("HOME", home.c_str(), 1) : unsetenv("HOME");
    saved_xdg ? setenv("XDG_CACHE_HOME", xdg.c_str(), 1) : unsetenv("XDG_CACHE_HOME");
}

TEST(FileCacheKeys, AreAbsoluteAndLexicallyNormal) {
    std::string here = fs::current_path().string();
    EXPECT_EQ(cache_key_path("/a//b/./c.mp3"), "/a/b/c.mp3");
    // The ".." is resolved in the text alone, without asking the file system, and the slash at the
    // end goes; the root below is the one path that keeps its slash.
    EXPECT_EQ(cache_key_path("/a/b/../c/"), "/a/c");
    EXPECT_EQ(cache_key_path("x/y.mp3"), here + "/x/y.mp3");
    EXPECT_EQ(cache_key_path("/"), "/");
}

// The folder scan with tags: the list is the same with the cache, cold and warm, as without.
TEST_F(FileCacheTest, TheTagsScanGivesTheSameListWithAndWithoutTheCache) {
    // Starts from a reset state each time, so the list holds the pairs of this one scan and the
    // two runs differ only in whether the cache is used.
    auto listed = [&](bool use_cache) {
        reset_app_state();
        app.search_format = SearchFormat{"", " - ", ".mp3", ARTIST_FIRST};
        app.read_tags = 1;
        app.cache.use = use_cache;
        app.cache.file = cache_path;
        FolderScanCounts counts;
        EXPECT_EQ(add_folder_to_list(music, true, &counts), SCAN_DONE);
        EXPECT_EQ(counts.cache_fault, "");
        std::vector<std::string> pairs;
        for (const TrackNode* node = app.track_head; node; node = node->next)
            pairs.push_back(std::string(node->title) + "|" + node->artist);
        return pairs;
    };
    std::vector<std::string> without = listed(false);
    // A scan told not to use the cache must not create it either, though its path is set.
    EXPECT_FALSE(exists(cache_path));
    EXPECT_EQ(without.size(), 4u);
    EXPECT_EQ(listed(true), without);
    EXPECT_EQ(cached_paths().size(), 4u);
    // After this one row is out of date and three still count, so the last scan mixes served and
    // read files and must still give the list of a scan without a cache.
    write_file(at("b.mp3"), tagged_mp3("vbr_xing.mp3", "Changed", "Someone"));
    std::vector<std::string> changed = listed(false);
    EXPECT_NE(changed, without);
    EXPECT_EQ(listed(true), changed);
    reset_app_state();
}

TEST_F(FileCacheTest, ThePlainNameScanNeverOpensTheCache) {
    reset_app_state();
    app.search_format = SearchFormat{"", " - ", ".mp3", ARTIST_FIRST};
    // The cache gets a path, but reading tags is not switched on: had the scan opened the cache
    // all the same, the file would now be there.
    app.cache.file = cache_path;
    add_folder_to_list(music, true, nullptr);
    EXPECT_FALSE(exists(cache_path));
    reset_app_state();
}

}  // namespace
