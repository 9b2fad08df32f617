// "melodex scan" and "melodex info" run as a script runs them: exit statuses, messages,
// outputs and failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cli_folder.h"
#include "support/command_run.h"

namespace {

// Two folders of names. "music" holds 7 tracks (5 of them in the folder itself) and 2 names
// that fit no format; "other" adds 2 tracks and one that "music" has already.
void make_collection(const CliFolder& folder) {
    // The counts in the tests below rest on this list. "music/.hidden" is not entered, so its
    // track is in no count, and "readme.txt" is neither a track nor an unmatched name. "abba -
    // waterloo" is the pair that "music" has already, as case does not tell two tracks apart, so
    // both folders together give 7 + 2 = 9.
    for (const char* name : {
             "music/The Lanterns - Morning Rain.mp3",
             "music/Abba - Waterloo.mp3",
             "music/Zo\xC3\xAB - La_Vie_en_rose.mp3",
             "music/AC,DC - Back \"in\" Black.mp3",
             "music/Bad\xFF - Bytes.mp3",
             "music/nomatch.mp3",
             "music/sub/Zed - Alpha_Beta.mp3",
             "music/sub/no separator.mp3",
             "music/sub/readme.txt",
             "music/sub/deeper/Queen - Killer <&> Queen.mp3",
             "music/.hidden/Hidden - Track.mp3",
             "other/abba - waterloo.mp3",
             "other/Prince - 1999.mp3",
             "other/Abba - SOS.mp3",
         })
        folder.write(name);
    // A folder without a single track, for the case where the list stays empty.
    folder.write("empty/readme.txt");
    // Two records promised, one complete: "Sun" by "Band", then a title cut short.
    static const char damaged[] = "\x02\0\0\0\x03\0Sun\x04\0Band\x03\0Mo";
    // The length is passed because the bytes hold zeros, at which a plain C string would end; the
    // - 1 drops the literal's own terminator. That leaves 19 bytes: 4 for the count, 5 for "Sun",
    // 6 for "Band" and 4 for a title that promises 3 letters and has 2.
    folder.write("damaged.dat", std::string(damaged, sizeof damaged - 1));
}

// One row of the table below: a command line and what it must answer. Standard output is not part
// of a row, as only the usage errors say anything about it.
struct CommandCase {
    std::vector<std::string> arguments;
    // 0 when all was done, 1 when something failed though the rest was still done, 2 when the
    // command line itself was refused.
    int status;
    std::string error_line;  // the first line of standard error
};

// All rows run in turn in one folder, so a new row must not leave files behind that change what a
// later row finds. The first line of standard error is compared whole, and it is the summary when
// nothing went wrong, or empty with -q.
TEST(ScanCommand, AnswersEachCommandLineWithItsStatusAndFirstMessage) {
    CliFolder folder;
    make_collection(folder);
    const CommandCase cases[] = {
        // Usage errors: status 2 and a pointer to the command's --help.
        {{"scan"}, 2, "melodex: scan needs a folder (or a list file to merge)"},
        {{"scan", "-f", "7", "music"}, 2, "melodex: bad format number '7' (1 to 6, or --custom)"},
        {{"scan", "--format=0", "music"},
         2,
         "melodex: bad format number '0' (1 to 6, or --custom)"},
        {{"scan", "-f", "12", "music"}, 2, "melodex: bad format number '12' (1 to 6, or --custom)"},
        {{"scan", "-s", "album", "music"}, 2, "melodex: bad sort method 'album' (title or artist)"},
        {{"scan", "--txt-layout=x", "music"}, 2, "melodex: bad --txt-layout 'x' (title or artist)"},
        {{"scan", "--txt=-", "--csv=-", "music"},
         2,
         "melodex: at most one output can go to standard output"},
        {{"scan", "--txt=", "music"},
         2,
         "melodex: an output needs a file name (or - for standard output)"},
        {{"scan", "--custom=a,b", "music"},
         2,
         "melodex: --custom takes three substrings: FIRST,SECOND,THIRD"},
        {{"scan", "--custom=a,,b", "music"},
         2,
         "melodex: the second substring of --custom must not be empty"},
        {{"scan", "-f", "1", "--custom=,-,", "music"},
         2,
         "melodex: give either --format or --custom, not both"},
        {{"scan", "--order=artist", "music"}, 2, "melodex: --order goes with --custom"},
        {{"scan", "--pattern=%artist%/%titel%", "music"},
         2,
         "melodex: bad --pattern: %titel% is not a placeholder"},
        {{"scan", "--pattern=", "music"}, 2, "melodex: bad --pattern: no %artist% in the pattern"},
        {{"scan", "-f", "2", "--pattern=%artist%/%title%", "music"},
         2,
         "melodex: give --pattern alone, without --format or --custom"},
        {{"scan", "--pattern=%artist%/%title%", "--order=title", "music"},
         2,
         "melodex: --order goes with --custom"},
        {{"scan", "-0", "music"}, 2, "melodex: -0 goes with --unmatched"},
        {{"scan", "--unmatched=-", "music"},
         2,
         "melodex: at most one output can go to standard output"},
        {{"scan", "--unmatched=", "--csv=x.csv", "music"},
         2,
         "melodex: an output needs a file name (or - for standard output)"},
        {{"scan", "--bogus", "music"}, 2, "melodex: unknown option '--bogus'"},
        {{"scan", "music", "--txt"}, 2, "melodex: option '--txt' needs a value"},
        {{"scan", "-x", "music"}, 2, "melodex: unknown option '-x'"},
        {{"info"}, 2, "melodex: info needs at least one file"},
        {{"info", "--xml", "x.mp3"}, 2, "melodex: unknown option '--xml'"},
        // Done: the summary, unless -q.
        {{"scan", "music"}, 0, "7 tracks from 1 folder, 2 names did not match the format"},
        {{"scan", "-n", "music"}, 0, "5 tracks from 1 folder, 1 name did not match the format"},
        {{"scan", "music", "other"},
         0,
         "9 tracks from 2 folders, 2 names did not match the format"},
        {{"scan", "-q", "music"}, 0, ""},
        // Failures: status 1, each named with the system's reason; the rest is still done.
        {{"scan", "nothere", "music"}, 1, "melodex: nothere: No such file or directory"},
        {{"scan", "music/Abba - Waterloo.mp3"},
         1,
         "melodex: music/Abba - Waterloo.mp3: Not a directory"},
        {{"scan", "-m", "missing.dat", "music"},
         1,
         "melodex: missing.dat: No such file or directory"},
        {{"scan", "-m", "music", "other"}, 1, "melodex: music: not a regular file"},
        {{"scan", "-m", "damaged.dat", "music"},
         1,
         "melodex: damaged.dat: the list file is damaged; read up to the damage"},
        {{"scan", "-q", "empty"}, 1, "melodex: the list is empty; nothing was written"},
        {{"scan", "-q", "music", "--txt=nothere/list.txt"},
         1,
         "melodex: nothere/list.txt: No such file or directory"},
        {{"scan", "-q", "music", "--html=music"}, 1, "melodex: music: Is a directory"},
        {{"info", "nothere.mp3"}, 1, "melodex: nothere.mp3: No such file or directory"},
        {{"info", "music"}, 1, "melodex: music: Is a directory"},
        {{"info", "damaged.dat"},
         1,
         "melodex: damaged.dat: **ERROR** Valid Frame Header Not Found!"},
    };
    for (const CommandCase& command : cases) {
        std::string shown;
        for (const std::string& argument : command.arguments)
            shown += argument + " ";
        // Names the command line in a failure's message, which would otherwise point at the same
        // source line for all the rows.
        SCOPED_TRACE(shown);
        // Running inside the folder lets the rows use short relative paths, and the messages must
        // give those paths back as they were typed.
        CommandResult result = run_melodex(command.arguments, in_folder(folder.root));
        EXPECT_EQ(result.status, command.status);
        EXPECT_EQ(result.first_error_line(), command.error_line);
        // A refused command line must write nothing to standard output, and standard error must
        // hold the message and the pointer with no third line. The pointer names the subcommand,
        // the row's first argument: "info" gives "Try 'melodex info --help'."
        if (command.status == 2) {
            EXPECT_EQ(result.out, "");
            std::string pointer = "Try 'melodex " + command.arguments[0] + " --help'.\n";
            EXPECT_EQ(result.err, command.error_line + "\n" + pointer);
        }
    }
}

TEST(ScanCommand, WritesTheTextReportToStandardOutputUnlessAnOutputIsNamed) {
    CliFolder folder;
    make_collection(folder);
    const CommandOptions here = in_folder(folder.root);
    CommandResult to_stdout = run_melodex({"scan", "-q", "music"}, here);
    ASSERT_EQ(to_stdout.status, 0);
    // With -q the summary is gone too, so a run without failures leaves standard error empty.
    EXPECT_EQ(to_stdout.err, "");
    ASSERT_EQ(run_melodex({"scan", "-q", "music", "--txt=list.txt"}, here).status, 0);
    // The report must be the same bytes on standard output as in a named file.
    EXPECT_EQ(to_stdout.out, folder.read("list.txt"));
    EXPECT_NE(to_stdout.out.find("Total Tracks Listed: 7\n"), std::string::npos);

    // Any named output replaces the default; "-" puts that one on standard output.
    CommandResult csv_only = run_melodex({"scan", "-q", "music", "--csv=list.csv"}, here);
    // Naming the CSV file alone turns the default text report off, so nothing is left for standard
    // output.
    EXPECT_EQ(csv_only.out, "");
    CommandResult both = run_melodex({"scan", "-q", "music", "--csv=-", "--txt=x.txt"}, here);
    // list.csv comes from the run before, so the order of these runs matters: the CSV on standard
    // output is held against that file, and x.txt against the very first report.
    EXPECT_EQ(both.out, folder.read("list.csv"));
    EXPECT_EQ(folder.read("x.txt"), to_stdout.out);
}

TEST(ScanCommand, CsvQuotesWhereNeededAndIsValidUtf8) {
    CliFolder folder;
    make_collection(folder);
    CommandResult plain = run_melodex({"scan", "-q", "--csv=-", "music"}, in_folder(folder.root));
    EXPECT_EQ(plain.status, 0);
    // Rows are sorted by title and end in CR LF. A field with a comma or a quote is quoted and its
    // quotes are doubled, while "<&>" needs no quoting. The lone byte FF, which is not valid
    // UTF-8, comes out as U+FFFD (EF BF BD).
    EXPECT_EQ(plain.out,
              "title,artist\r\n"
              "Alpha_Beta,Zed\r\n"
              "\"Back \"\"in\"\" Black\",\"AC,DC\"\r\n"
              "Bytes,Bad\xEF\xBF\xBD\r\n"
              "Killer <&> Queen,Queen\r\n"
              "La_Vie_en_rose,Zo\xC3\xAB\r\n"
              "Morning Rain,The Lanterns\r\n"
              "Waterloo,Abba\r\n");
    // Underscores, the artist order and no sub-folders, as the format and sort dialogs give.
    CommandResult by_artist = run_melodex(
        {"scan", "-q", "-u", "-n", "-s", "artist", "--csv=-", "music"}, in_folder(folder.root));
    // -n leaves out the two tracks below "sub", so 5 of the 7 remain, and -u turns
    // "La_Vie_en_rose" into "La Vie en rose". Abba stands before AC,DC because the order ignores
    // case: by plain bytes the capital C would come before the small b.
    EXPECT_EQ(by_artist.out,
              "title,artist\r\n"
              "Waterloo,Abba\r\n"
              "\"Back \"\"in\"\" Black\",\"AC,DC\"\r\n"
              "Bytes,Bad\xEF\xBF\xBD\r\n"
              "Morning Rain,The Lanterns\r\n"
              "La Vie en rose,Zo\xC3\xAB\r\n");
}

// Commas separate the three substrings, so "[,] ," means "[" before the first field, "] " between
// the two and nothing after the second. With the artist first, "[Sun, Moon] Stars" gives the
// artist "Sun, Moon" and the title "Stars".
TEST(ScanCommand, CustomFormatTakesEscapedCommasAndTheOrder) {
    CliFolder folder;
    folder.write("tree/[Sun, Moon] Stars.mp3");
    folder.write("tree/[Rain] Clouds.mp3");
    folder.write("tree/Rain - Clouds.mp3");
    folder.write("tree/[Dawn, Dusk].mp3");
    CommandResult result = run_melodex(
        {"scan", "--custom=[,] ,", "--order=artist", "--csv=-", "tree"}, in_folder(folder.root));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "title,artist\r\nClouds,Rain\r\nStars,\"Sun, Moon\"\r\n");
    // The two that do not fit are "Rain - Clouds", which has no "[", and "[Dawn, Dusk]", where no
    // space follows the "]".
    EXPECT_EQ(result.err, "2 tracks from 1 folder, 2 names did not match the format\n");
    // "\," is a comma inside a substring.
    CommandResult comma =
        run_melodex({"scan", "-q", "--custom=[,\\, ,]", "--csv=-", "tree"}, in_folder(folder.root));
    // The substrings are now "[", ", " and "]", and without --order the title comes first: "[Dawn,
    // Dusk]" gives Dawn by Dusk. "[Sun, Moon] Stars" is not taken, because text follows its "]"
    // and the third substring has to end the name.
    EXPECT_EQ(comma.out, "title,artist\r\nDawn,Dusk\r\n");
}

// The same file names under two artists' folders stay two tracks.
TEST(ScanCommand, PathPatternTakesTheArtistFromTheFolders) {
    CliFolder folder;
    for (const char* name : {"lib/Nina Simone/Pastel Blues/07 - Sinnerman.mp3",
                             "lib/Nina Simone/Pastel Blues/01 - Be My Husband.mp3",
                             "lib/Owls/Rain/07 - Sinnerman.mp3", "lib/Owls/07 - Loose.mp3"})
        folder.write(name);
    // The pattern's three parts stand for two folders and a file name below "lib". "lib/Owls/07 -
    // Loose.mp3" has one folder only, so it is the name that does not match.
    CommandResult result =
        run_melodex({"scan", "--pattern=%artist%/%album%/%track% - %title%", "--csv=-", "lib"},
                    in_folder(folder.root));
    EXPECT_EQ(result.status, 0);
    // A track is the pair of title and artist, so "Sinnerman" is listed once for each of the two
    // artists; the album and the track number are matched but not written.
    EXPECT_EQ(result.out,
              "title,artist\r\nBe My Husband,Nina Simone\r\nSinnerman,Nina Simone\r\n"
              "Sinnerman,Owls\r\n");
    EXPECT_EQ(result.err, "3 tracks from 1 folder, 1 name did not match the format\n");
}

// A tree with a read-only folder and links of every kind: to a folder outside it, to the
// folder above (a loop), to a file and to nothing.
class ScanSkips : public ::testing::Test {
  protected:
    CliFolder folder;
    // The ASSERTs here stop a test before its body if the tree could not be built, so that a
    // missing link does not show up as a wrong count.
    void SetUp() override {
        folder.write("music/Abba - Waterloo.mp3");
        folder.write("music/Pink Floyd-Time.mp3");
        folder.write("music/archive/Queen - Innuendo.mp3");
        folder.write("music/sub/Pink Floyd \xE2\x80\x93 Money.mp3");
        folder.write("outside/Prince - 1999.mp3");
        // Mode 0555 takes away writing but leaves reading and entering, so the scan must still
        // list "Innuendo". The file has to be written before this line.
        ASSERT_EQ(chmod(folder.path("music/archive").c_str(), 0555), 0);
        // A link's target is resolved from the folder that holds the link: "../outside" in "music"
        // leads to the sibling folder, and ".." in "music/sub" leads back to "music", which makes
        // the loop.
        for (auto [target, name] :
             {std::pair{"../outside", "music/to outside"}, std::pair{"..", "music/sub/up"},
              std::pair{"Abba - Waterloo.mp3", "music/Link - Song.mp3"},
              std::pair{"nothing", "music/dangling"}})
            ASSERT_EQ(symlink(target, folder.path(name).c_str()), 0) << name;
    }
    // Without write permission on a folder, a user other than root cannot remove what is in it, so
    // the mode is given back before `folder` is destroyed.
    void TearDown() override { chmod(folder.path("music/archive").c_str(), 0755); }
};

TEST_F(ScanSkips, LinksAreCountedOrFollowedAndWhatCouldNotBeReadIsNamed) {
    const CommandOptions here = in_folder(folder.root);
    CommandResult plain = run_melodex({"scan", "--csv=-", "music"}, here);
    EXPECT_EQ(plain.status, 0);
    // The three tracks are Waterloo, Innuendo and the link to a file, which counts under its own
    // name as "Link - Song". "Pink Floyd-Time" has no spaces round its hyphen and the Money file
    // has an en dash, so neither fits. The dangling link is not mentioned and does not change the
    // status.
    EXPECT_EQ(plain.err,
              "3 tracks from 1 folder, 2 names did not match the format, "
              "2 linked folders not followed\n");
    EXPECT_EQ(plain.out, "title,artist\r\nInnuendo,Queen\r\nSong,Link\r\nWaterloo,Abba\r\n");

    // Followed: the folder outside is taken in, the loop entered no second time, and the
    // dangling link is a folder that could not be read: named, and status 1.
    CommandResult followed = run_melodex({"scan", "-L", "--csv=-", "music"}, here);
    EXPECT_EQ(followed.status, 1);
    // Following adds "Prince - 1999" to the three tracks. Had the loop been entered again, the two
    // unmatched names would have been counted more than once.
    EXPECT_EQ(followed.err,
              "melodex: music/dangling: No such file or directory\n"
              "4 tracks from 1 folder, 2 names did not match the format, "
              "1 folder could not be read\n");
    EXPECT_EQ(followed.out,
              "title,artist\r\n1999,Prince\r\nInnuendo,Queen\r\nSong,Link\r\nWaterloo,Abba\r\n");
}

TEST_F(ScanSkips, UnmatchedNamesAreWrittenByTheirPaths) {
    const CommandOptions here = in_folder(folder.root);
    const std::string top = "music/Pink Floyd-Time.mp3";
    const std::string sub = "music/sub/Pink Floyd \xE2\x80\x93 Money.mp3";
    CommandResult lines =
        run_melodex({"scan", "-q", "--unmatched=-", "--csv=x.csv", "music"}, here);
    EXPECT_EQ(lines.status, 0);
    // Both names start with "music/", the folder as given on the command line, so a script can
    // open them from where it ran the command.
    EXPECT_EQ(lines.out, top + "\n" + sub + "\n");  // the folder's own names come first
    CommandResult nul =
        run_melodex({"scan", "-q", "-0", "--unmatched=un.txt", "--csv=-", "music/"}, here);
    EXPECT_EQ(nul.status, 0);
    // -0 ends each name with a NUL in place of a line end, the last one too. The folder was given
    // as "music/" this time, and the paths must not get a second slash from it.
    EXPECT_EQ(folder.read("un.txt"), top + '\0' + sub + '\0');
    // A format that takes nothing: the list is not written, the names that did not fit are.
    CommandResult none =
        run_melodex({"scan", "-q", "--custom=[,],", "--unmatched=un.txt", "music"}, here);
    // No name in the tree has a "[", so the format takes none and the empty list makes the status
    // 1.
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "melodex: the list is empty; nothing was written\n");
    const std::string written = folder.read("un.txt");
    // Five files are tried and none fits: Waterloo, Time, Innuendo, Money and "Link - Song". The
    // count of line ends also shows that the NUL-separated file of the run before was replaced.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 5) << written;
}

TEST_F(ScanSkips, FolderThatMayNotBeReadIsNamedAndTheRestScanned) {
    // Root passes over permission bits, so mode 0 would not keep the scan out and the expected
    // message would not appear.
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root, who may read a folder of mode 000: the dangling link "
                        "with -L tests the naming";
    folder.write("music/private/Secret - Song.mp3");
    // The file inside must be written first, because nothing can be added once the mode is 0.
    ASSERT_EQ(chmod(folder.path("music/private").c_str(), 0), 0);
    CommandResult result = run_melodex({"scan", "--csv=-", "music"}, in_folder(folder.root));
    // Given back at once, as TearDown() restores "music/archive" only.
    chmod(folder.path("music/private").c_str(), 0755);
    EXPECT_EQ(result.status, 1);
    // The private folder is named on a line of its own and counted in the summary. The rest is the
    // same as in a scan without it, and the track inside stays out of the list.
    EXPECT_EQ(result.err,
              "melodex: music/private: Permission denied\n"
              "3 tracks from 1 folder, 2 names did not match the format, 1 folder could not be "
              "read, 2 linked folders not followed\n");
    EXPECT_EQ(result.out, "title,artist\r\nInnuendo,Queen\r\nSong,Link\r\nWaterloo,Abba\r\n");
}

TEST(ScanCommand, MergesListFilesBeforeTheFoldersAndWritesThemAsOne) {
    CliFolder folder;
    make_collection(folder);
    const CommandOptions here = in_folder(folder.root);
    ASSERT_EQ(run_melodex({"scan", "-q", "music", "--dat=a.dat"}, here).status, 0);
    ASSERT_EQ(run_melodex({"scan", "-q", "other", "--dat=b.dat"}, here).status, 0);
    CommandResult merged =
        run_melodex({"scan", "-m", "a.dat", "--merge=b.dat", "--dat=ab.dat"}, here);
    EXPECT_EQ(merged.status, 0);
    // a.dat holds 7 tracks and b.dat 3, one of them the Waterloo that a.dat has already, so 9
    // remain. A merge without any folder is a full command, and its summary says "0 folders".
    EXPECT_EQ(merged.err, "9 tracks from 0 folders and 2 list files\n");
    ASSERT_EQ(run_melodex({"scan", "-q", "music", "other", "--dat=both.dat"}, here).status, 0);
    // Merging two lists must give the same bytes as scanning both folders in one run, with the
    // folders in the same order as the list files.
    EXPECT_EQ(folder.read("ab.dat"), folder.read("both.dat"));
    // A damaged file gives what it holds before the damage, and status 1.
    CommandResult damaged = run_melodex({"scan", "-q", "-m", "damaged.dat", "--csv=-"}, here);
    EXPECT_EQ(damaged.status, 1);
    // The list is written in spite of the status 1, and the title cut short at "Mo" leaves no row.
    EXPECT_EQ(damaged.out, "title,artist\r\nSun,Band\r\n");
}

}  // namespace

namespace {

// What a terminal shows of `bytes` written to it: each carriage return starts its line over
// (later characters overwrite earlier ones), each line end starts a new line.
std::vector<std::string> terminal_lines(const std::string& bytes) {
    // Starting with one empty line keeps lines.back() valid for the first byte, and for empty
    // input.
    std::vector<std::string> lines(1);
    // Counts bytes, not characters. It is at most the current line's length, so writing at it
    // either replaces a byte or adds one at the end.
    size_t column = 0;
    for (char byte : bytes) {
        // A carriage return erases nothing: "abc", a return and "X" show "Xbc". A shorter text
        // therefore needs spaces over the rest of the old one. A terminal that turns a line end
        // into CR LF changes nothing here, as the column is 0 either way.
        if (byte == '\r') {
            column = 0;
        } else if (byte == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            std::string& line = lines.back();
            if (column < line.size()) {
                line[column] = byte;
            } else {
                line += byte;
            }
            ++column;
        }
    }
    // Spaces that painted over old text cannot be seen, so they are cut off. For a line of spaces
    // only, find_last_not_of() gives npos, and npos + 1 wraps to 0, which clears the line.
    for (std::string& line : lines)
        line.erase(line.find_last_not_of(' ') + 1);
    // A final line end opens a line with nothing on it, which is not counted as shown.
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

TEST(ScanCommand, ProgressOnATerminalIsErasedAndOnlyTheSummaryStays) {
    CliFolder folder;
    // The song number makes all 5,000 titles different, so no two files fall together as one
    // track.
    for (int i = 0; i < 5000; ++i)
        folder.write("many/Band " + std::to_string(i % 97) + " - Song " + std::to_string(i) +
                     ".mp3");
    // A pseudo-terminal: the command writes to one side as to a real screen and the test reads the
    // other. O_NOCTTY keeps it from becoming the test's own controlling terminal. grantpt() and
    // unlockpt() have to come before the other side can be opened.
    int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    int screen_side = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(screen_side, 0);
    CommandOptions options = in_folder(folder.root);
    options.stderr_fd = screen_side;
    // The same folder forty times: long enough for the line to be drawn now and then.
    std::vector<std::string> arguments = {"scan", "--csv=list.csv"};
    // Repeats of a folder add to the folders but not to the tracks, hence 5,000 tracks from 40
    // folders in the summary.
    arguments.insert(arguments.end(), 40, "many");
    CommandResult result = run_melodex(arguments, options);
    close(screen_side);
    EXPECT_EQ(result.status, 0);
    std::string shown;
    char buffer[4096];
    // Without O_NONBLOCK the loop could wait for ever once all output is read; now read() fails
    // instead and the loop ends.
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, static_cast<size_t>(got));
    close(terminal);
    // One line must remain: any rest of a progress line, before or after the summary, would make
    // this differ.
    EXPECT_EQ(terminal_lines(shown), std::vector<std::string>{"5,000 tracks from 40 folders"});
    // Whatever was drawn on the way was the count.
    for (size_t at = shown.find('\r'); at != std::string::npos; at = shown.find('\r', at + 1)) {
        // The text from one carriage return up to the next return or line end. If neither follows,
        // the length computed from npos is huge and substr() stops at the end of the string.
        std::string drawn = shown.substr(at + 1, shown.find_first_of("\r\n", at + 1) - at - 1);
        drawn.erase(drawn.find_last_not_of(' ') + 1);
        // Blank pieces are the erasing, and "tracks from" marks the summary; what is left must be
        // a progress line.
        if (!drawn.empty() && drawn.find("tracks from") == std::string::npos) {
            EXPECT_NE(drawn.find(" tracks so far"), std::string::npos) << drawn;
        }
    }
}

}  // namespace

// -a lists every audio format, a file by its name's ending (a folder "x.flac" is a folder),
// and a FLAC and an MP3 of the same pair are one track; without it only the MP3s count.
TEST(ScanCommand, AllFormatsListsEveryAudioEnding) {
    CliFolder folder;
    // "Rain - Owls.OGG" shows that the case of the ending does not matter, and "Dust - Moths.txt"
    // must stay out even with -a.
    for (const char* name :
         {"music/Nina Simone - Feeling Good.mp3", "music/Nina Simone - Feeling Good.flac",
          "music/Rain - Owls.OGG", "music/Snow - Crows.m4a", "music/Dust - Moths.txt"})
        folder.write(name);
    std::filesystem::create_directories(folder.path("music/Fog - Larks.flac"));
    const CommandOptions here = in_folder(folder.root);
    CommandResult plain = run_melodex({"scan", "-q", "--csv=-", "music"}, here);
    EXPECT_EQ(plain.out, "title,artist\r\nFeeling Good,Nina Simone\r\n");
    CommandResult all = run_melodex({"scan", "-q", "-a", "--csv=-", "music"}, here);
    EXPECT_EQ(all.status, 0) << all.err;
    // Three rows from four audio files, since the two of "Feeling Good" are one pair. The folder
    // "Fog - Larks.flac" gives no row.
    EXPECT_EQ(all.out, "title,artist\r\nCrows,Snow\r\nFeeling Good,Nina Simone\r\nOwls,Rain\r\n");
    EXPECT_EQ(run_melodex({"scan", "-q", "--all-formats", "--csv=-", "music"}, here).out, all.out);
}
