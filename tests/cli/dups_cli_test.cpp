// "melodex dups" run as a script runs it: the groups and the copy to keep in each output,
// the paths of the other copies, the summary and the exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cache/file_cache.h"
#include "cli_folder.h"
#include "media/media_read.h"
#include "support/audio_fixtures.h"
#include "support/command_run.h"

namespace {

// Plain MPEG-1 Layer III frames at 44.1 kHz, stereo, no Xing frame: `seconds` of them at
// 128 or 320 kbit/s.
std::string mpeg_audio(int kbits, int seconds) {
    const unsigned char index = kbits == 320 ? 0xE0 : 0x90;
    const size_t length = static_cast<size_t>(144 * kbits * 1000 / 44100);
    std::string frame(length, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xFB';
    frame[2] = static_cast<char>(index);
    std::string audio;
    for (int i = 0; i < seconds * 44100 / 1152; ++i)
        audio += frame;
    return audio;
}

const char* const NFC_NAME = "Zo\xC3\xAB - Caf\xC3\xA9.mp3";
const char* const NFD_UPPER_NAME = "ZOE\xCC\x88 - CAFE\xCC\x81.mp3";

// One folder per copy, so that the scan meets them in the order the folders are named: "a"
// to "d" hold one track four times (128k, 320k, no audio, 128k but 20 s longer) and "e" a
// FLAC of it (1.5 s, listed with -a only); "a" and "b" hold a second track twice under names
// that differ only in letter case and Unicode form.
void make_copies(const CliFolder& folder) {
    folder.write("e/Nina Simone - Feeling Good.flac",
                 read_file(audio_fixture_folder() + "/tone.flac"));
    folder.write("a/Nina Simone - Feeling Good.mp3", mpeg_audio(128, 30));
    folder.write("b/Nina Simone - Feeling Good.mp3", mpeg_audio(320, 30));
    folder.write("c/Nina Simone - Feeling Good.mp3", "no audio here");
    folder.write("d/nina simone - FEELING GOOD.mp3", mpeg_audio(128, 50));
    folder.write(std::string("a/") + NFC_NAME, mpeg_audio(128, 10));
    folder.write(std::string("b/") + NFD_UPPER_NAME, mpeg_audio(128, 10));
    folder.write("a/Other - Single.mp3", mpeg_audio(128, 10));
}

const std::vector<std::string> FOLDERS = {"a", "b", "c", "d", "e"};

std::vector<std::string> dups(std::vector<std::string> options) {
    std::vector<std::string> arguments = {"dups"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), FOLDERS.begin(), FOLDERS.end());
    return arguments;
}

const char NO_AUDIO_LINE[] = "melodex: c/Nina Simone - Feeling Good.mp3: no audio found\n";

TEST(DupsCommand, TextGivesEachGroupInListOrderWithTheCopyToKeep) {
    CliFolder folder;
    make_copies(folder);
    CommandResult result = run_melodex(dups({}), in_folder(folder.root));
    EXPECT_EQ(result.status, 1);  // the file with no audio
    EXPECT_EQ(result.out,
              "Caf\xC3\xA9 - Zo\xC3\xAB (2 files)\n"
              "  keep  MPEG         128 kbit/s   44100 Hz   2 ch    0:09        159,294  "
              "a/Zo\xC3\xAB - Caf\xC3\xA9.mp3\n"
              "        MPEG         128 kbit/s   44100 Hz   2 ch    0:09        159,294  "
              "b/ZOE\xCC\x88 - CAFE\xCC\x81.mp3\n"
              "\n"
              "Feeling Good - Nina Simone (4 files, lengths differ)\n"
              "        MPEG         128 kbit/s   44100 Hz   2 ch    0:29        478,716  "
              "a/Nina Simone - Feeling Good.mp3\n"
              "  keep  MPEG         320 kbit/s   44100 Hz   2 ch    0:29      1,198,512  "
              "b/Nina Simone - Feeling Good.mp3\n"
              "                                                                      13  "
              "c/Nina Simone - Feeling Good.mp3\n"
              "        MPEG         128 kbit/s   44100 Hz   2 ch    0:49        798,138  "
              "d/nina simone - FEELING GOOD.mp3\n");
    EXPECT_EQ(result.err,
              std::string(NO_AUDIO_LINE) + "2 groups, 4 files beside the one to keep, 1.4 MB\n");

    // The sort method orders the groups: by artist, Nina Simone comes before Zoë.
    CommandResult by_artist = run_melodex(dups({"-q", "-s", "artist"}), in_folder(folder.root));
    EXPECT_LT(by_artist.out.find("Feeling Good"), by_artist.out.find("Caf\xC3\xA9"));
}

TEST(DupsCommand, JsonAndCsvGiveTheSameGroupsWithNoFactsForTheFileWithoutAudio) {
    CliFolder folder;
    make_copies(folder);
    CommandResult json =
        run_melodex(dups({"-q", "--json", "--csv=dups.csv"}), in_folder(folder.root));
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.err, NO_AUDIO_LINE);
    const std::string mp3 =
        ",\"format\":\"MPEG\",\"bit_rate\":128,\"sampling_rate\":44100,\"channels\":2,";
    EXPECT_EQ(json.out,
              "{\"title\":\"Caf\xC3\xA9\",\"artist\":\"Zo\xC3\xAB\",\"lengths_differ\":false,"
              "\"files\":[{\"path\":\"a/Zo\xC3\xAB - Caf\xC3\xA9.mp3\"" +
                  mp3 +
                  "\"seconds\":9.978,\"size\":159294,\"keep\":true},"
                  "{\"path\":\"b/ZOE\xCC\x88 - CAFE\xCC\x81.mp3\"" +
                  mp3 +
                  "\"seconds\":9.978,\"size\":159294,\"keep\":false}]}\n"
                  "{\"title\":\"Feeling Good\",\"artist\":\"Nina Simone\",\"lengths_differ\":true,"
                  "\"files\":[{\"path\":\"a/Nina Simone - Feeling Good.mp3\"" +
                  mp3 +
                  "\"seconds\":29.988,\"size\":478716,\"keep\":false},"
                  "{\"path\":\"b/Nina Simone - Feeling Good.mp3\",\"format\":\"MPEG\","
                  "\"bit_rate\":320,\"sampling_rate\":44100,\"channels\":2,"
                  "\"seconds\":29.988,\"size\":1198512,\"keep\":true},"
                  "{\"path\":\"c/Nina Simone - Feeling Good.mp3\",\"format\":null,"
                  "\"bit_rate\":null,\"sampling_rate\":null,\"channels\":null,\"seconds\":null,"
                  "\"size\":13,\"keep\":false},"
                  "{\"path\":\"d/nina simone - FEELING GOOD.mp3\"" +
                  mp3 + "\"seconds\":49.998,\"size\":798138,\"keep\":false}]}\n");
    EXPECT_EQ(folder.read("dups.csv"),
              "group,title,artist,keep,format,bit_rate,sampling_rate,channels,seconds,size,path\r\n"
              "1,Caf\xC3\xA9,Zo\xC3\xAB,keep,MPEG,128,44100,2,9.978,159294,"
              "a/Zo\xC3\xAB - Caf\xC3\xA9.mp3\r\n"
              "1,Caf\xC3\xA9,Zo\xC3\xAB,,MPEG,128,44100,2,9.978,159294,"
              "b/ZOE\xCC\x88 - CAFE\xCC\x81.mp3\r\n"
              "2,Feeling Good,Nina Simone,,MPEG,128,44100,2,29.988,478716,"
              "a/Nina Simone - Feeling Good.mp3\r\n"
              "2,Feeling Good,Nina Simone,keep,MPEG,320,44100,2,29.988,1198512,"
              "b/Nina Simone - Feeling Good.mp3\r\n"
              "2,Feeling Good,Nina Simone,,,,,,,13,c/Nina Simone - Feeling Good.mp3\r\n"
              "2,Feeling Good,Nina Simone,,MPEG,128,44100,2,49.998,798138,"
              "d/nina simone - FEELING GOOD.mp3\r\n");
}

// With -a the FLAC joins its group and is kept before the 320 kbit/s MP3, though it is the
// shortest and smaller: each output is the one without -a with the mark moved and its line.
TEST(DupsCommand, WithOtherFormatsTheLosslessCopyIsKeptInEveryOutput) {
    CliFolder folder;
    make_copies(folder);
    const std::string flac = "e/Nina Simone - Feeling Good.flac";
    const std::string size = std::to_string(std::filesystem::file_size(folder.path(flac)));
    CommandResult mp3 =
        run_melodex(dups({"-q", "--json", "--csv=mp3.csv"}), in_folder(folder.root));
    CommandResult all =
        run_melodex(dups({"-q", "-a", "--json", "--csv=all.csv"}), in_folder(folder.root));
    EXPECT_EQ(all.status, 1);
    EXPECT_EQ(all.err, NO_AUDIO_LINE);
    // The encoder chooses the FLAC's bit rate; its other facts are the tone's.
    size_t at = all.out.find("\"format\":\"FLAC\",\"bit_rate\":");
    ASSERT_NE(at, std::string::npos) << all.out;
    at += 27;
    const std::string kbits = all.out.substr(at, all.out.find(',', at) - at);
    ASSERT_FALSE(kbits.empty());

    auto moved = [](std::string text, const std::string& from, const std::string& to) {
        size_t place = text.find(from);
        EXPECT_NE(place, std::string::npos) << from;
        return place == std::string::npos ? text : text.replace(place, from.size(), to);
    };
    std::string json =
        moved(mp3.out, "\"size\":1198512,\"keep\":true}", "\"size\":1198512,\"keep\":false}");
    json.insert(json.size() - 3, ",{\"path\":\"" + flac +
                                     "\",\"format\":\"FLAC\",\"bit_rate\":" + kbits +
                                     ",\"sampling_rate\":44100,\"channels\":2,\"seconds\":1.500,"
                                     "\"size\":" +
                                     size + ",\"keep\":true}");
    EXPECT_EQ(all.out, json);

    std::string csv =
        moved(folder.read("mp3.csv"), "Nina Simone,keep,MPEG,320", "Nina Simone,,MPEG,320");
    csv += "2,Feeling Good,Nina Simone,keep,FLAC," + kbits + ",44100,2,1.500," + size + "," + flac +
           "\r\n";
    EXPECT_EQ(folder.read("all.csv"), csv);

    CommandResult text_mp3 = run_melodex(dups({"-q"}), in_folder(folder.root));
    CommandResult text_all = run_melodex(dups({"-a"}), in_folder(folder.root));
    std::string rate = kbits + " kbit/s";
    std::string grouped = size.size() > 3
                              ? size.substr(0, size.size() - 3) + "," + size.substr(size.size() - 3)
                              : size;
    std::string text = moved(text_mp3.out, "  keep  MPEG         320", "        MPEG         320");
    text = moved(text, "(4 files", "(5 files");
    text += "  keep  FLAC        " + std::string(11 - rate.size(), ' ') + rate +
            "   44100 Hz   2 ch    0:01  " + std::string(13 - grouped.size(), ' ') + grouped +
            "  " + flac + "\n";
    EXPECT_EQ(text_all.out, text);
    // The 320 kbit/s copy now counts among the others.
    EXPECT_EQ(text_all.err,
              std::string(NO_AUDIO_LINE) + "2 groups, 5 files beside the one to keep, 2.6 MB\n");
}

TEST(DupsCommand, OthersListsTheCopiesNotKeptOneALineOrNulSeparated) {
    CliFolder folder;
    make_copies(folder);
    // A name with a line end in it is what -0 is for.
    folder.write("d/Other - Single\n.mp3", mpeg_audio(128, 10));
    const std::string others[] = {
        "b/ZOE\xCC\x88 - CAFE\xCC\x81.mp3",
        "a/Nina Simone - Feeling Good.mp3",
        "c/Nina Simone - Feeling Good.mp3",
        "d/nina simone - FEELING GOOD.mp3",
    };
    CommandResult lines = run_melodex(dups({"-q", "--others"}), in_folder(folder.root));
    CommandResult nul = run_melodex(dups({"-q", "--others", "-0"}), in_folder(folder.root));
    std::string want_lines, want_nul;
    for (const std::string& path : others) {
        want_lines += path + "\n";
        want_nul += path + '\0';
    }
    // "Single\n" splits by name into the pair "Single\n", which is not "Single".
    EXPECT_EQ(lines.out, want_lines);
    EXPECT_EQ(nul.out, want_nul);
    EXPECT_EQ(nul.status, 1);
}

// An ID3v2.3 tag with a title and an artist (Latin-1 text frames).
std::string id3_tag(const std::string& title, const std::string& artist) {
    auto frame = [](const char* id, const std::string& text) {
        std::string body = '\0' + text;  // encoding: Latin-1
        std::string bytes = id;
        for (int shift : {24, 16, 8, 0})
            bytes += static_cast<char>(body.size() >> shift & 0xFF);
        return bytes + std::string(2, '\0') + body;
    };
    std::string frames = frame("TIT2", title) + frame("TPE1", artist);
    std::string tag = "ID3\x03";
    tag += std::string(2, '\0');
    for (int shift : {21, 14, 7, 0})
        tag += static_cast<char>(frames.size() >> shift & 0x7F);
    return tag + frames;
}

TEST(DupsCommand, WithTagsAFileJoinsTheGroupOfThePairItsTagsGive) {
    CliFolder folder;
    make_copies(folder);
    // Its name fits no format; its tags give the pair of the "Feeling Good" copies.
    folder.write("d/track01.mp3", id3_tag("Feeling Good", "Nina Simone") + mpeg_audio(128, 30));
    CommandResult names = run_melodex(dups({"-q", "--others"}), in_folder(folder.root));
    CommandResult tags = run_melodex(dups({"-q", "-t", "--others"}), in_folder(folder.root));
    EXPECT_EQ(names.out.find("d/track01.mp3"), std::string::npos);
    EXPECT_EQ(tags.out, names.out + "d/track01.mp3\n");
}

struct DupsCase {
    std::vector<std::string> arguments;
    int status;
    std::string err;  // all of standard error
};

TEST(DupsCommand, AnswersEachCommandLineWithItsStatusAndMessages) {
    CliFolder folder;
    make_copies(folder);
    folder.write("single/Other - Single.mp3", mpeg_audio(128, 1));
    folder.write("unique/Abba - Waterloo.mp3", mpeg_audio(128, 1));
    const std::string usage = "Try 'melodex dups --help'.\n";
    const DupsCase cases[] = {
        {{"dups"}, 2, "melodex: dups needs a folder\n" + usage},
        {{"dups", "--merge=list.dat", "a"},
         2,
         "melodex: dups takes no --merge: a list file holds no files\n" + usage},
        {{"dups", "-0", "a"}, 2, "melodex: -0 goes with --others\n" + usage},
        {{"dups", "--json", "--others", "a"},
         2,
         "melodex: at most one output can go to standard output\n" + usage},
        {{"dups", "--json", "--csv=-", "a"},
         2,
         "melodex: at most one output can go to standard output\n" + usage},
        {{"dups", "--csv=", "a"},
         2,
         "melodex: an output needs a file name (or - for standard output)\n" + usage},
        // The scan options are the scan's own, with its messages.
        {{"dups", "-f", "9", "a"},
         2,
         "melodex: bad format number '9' (1 to 6, or --custom)\n" + usage},
        {{"dups", "--order=artist", "a"}, 2, "melodex: --order goes with --custom\n" + usage},
        {{"dups", "--txt=x", "a"}, 2, "melodex: unknown option '--txt'\n" + usage},
        // Done, duplicates or not.
        {{"dups", "a", "b"}, 0, "2 groups, 2 files beside the one to keep, 638.0 kB\n"},
        {{"dups", "single", "unique"}, 0, "no duplicates\n"},
        {{"dups", "-q", "a", "b"}, 0, ""},
        // A folder that cannot be entered is named; the rest is still reported.
        {{"dups", "-q", "nothere", "a", "single"},
         1,
         "melodex: nothere: No such file or directory\n"},
        {{"dups", "--csv=nothere/x.csv", "-q", "a", "b"},
         1,
         "melodex: nothere/x.csv: No such file or directory\n"},
    };
    for (const DupsCase& command : cases) {
        std::string shown;
        for (const std::string& argument : command.arguments)
            shown += argument + " ";
        SCOPED_TRACE(shown);
        CommandResult result = run_melodex(command.arguments, in_folder(folder.root));
        EXPECT_EQ(result.status, command.status);
        EXPECT_EQ(result.err, command.err);
        if (command.status == 2) {
            EXPECT_EQ(result.out, "");
        }
    }
    CommandResult rest =
        run_melodex({"dups", "-q", "nothere", "a", "single"}, in_folder(folder.root));
    EXPECT_NE(rest.out.find("Other - Single.mp3"), std::string::npos);
}

TEST(DupsCommand, AFileThatCannotBeOpenedKeepsItsSizeAndIsNeverKept) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads a file whatever its permissions";
    CliFolder folder;
    make_copies(folder);
    const std::string locked = folder.path("b/Nina Simone - Feeling Good.mp3");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    CommandResult result = run_melodex(dups({"-q", "--csv=-"}), in_folder(folder.root));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("melodex: b/Nina Simone - Feeling Good.mp3: Permission denied\n"),
              std::string::npos);
    EXPECT_NE(result.out.find("2,Feeling Good,Nina Simone,,,,,,,1198512,b/Nina"),
              std::string::npos);
    EXPECT_NE(result.out.find("2,Feeling Good,Nina Simone,keep,MPEG,128,44100,2,49.998"),
              std::string::npos);
}

// The row the file cache at `cache` holds for `path` while the file is as it is now, through
// the cache's own reading; `found` says whether there is one.
MediaFile cache_row(const std::string& cache, const std::string& path, bool& found) {
    FileCache opened;
    MediaFile row;
    struct stat status;
    found = cache_open(opened, cache, false) && stat(path.c_str(), &status) == 0 &&
            cache_find_one(opened, cache_key_path(path), file_stamp(status), 0, row);
    cache_close(opened);
    return row;
}

// The facts come from the file cache's rows once it holds them (a row made to say 999 kbit/s
// shows it), the scan's tags and dups' facts share a row from the first run on, and a cache that
// cannot be used changes no answer and is told in one line, also when the scan with tags met it
// first.
TEST(DupsCommand, FactsComeThroughTheFileCacheAndAFaultIsToldOnce) {
    CliFolder folder;
    make_copies(folder);
    const std::string cache = folder.path("own.sqlite");
    const std::string flac = folder.path("e/Nina Simone - Feeling Good.flac");
    for (const char* tags : {"-n", "-t"}) {  // -n changes nothing here: the folders are flat
        SCOPED_TRACE(tags);
        std::filesystem::remove(cache);
        const std::string expected =
            run_melodex(dups({"-q", "-a", tags, "--json", "--no-cache"}), in_folder(folder.root))
                .out;
        for (int round = 0; round < 2; ++round) {
            CommandResult result = run_melodex(
                dups({"-q", "-a", tags, "--json", "--cache=" + cache}), in_folder(folder.root));
            EXPECT_EQ(result.out, expected);
            EXPECT_EQ(result.err, NO_AUDIO_LINE);
            // From the first run on, the row holds the scan's tags read and dups' facts.
            bool found = false;
            MediaFile row = cache_row(cache, flac, found);
            EXPECT_TRUE(found);
            EXPECT_EQ(row.facts_state, READ_DONE);
            EXPECT_EQ(row.tags_state, tags[1] == 't' ? READ_DONE : NOT_READ);
        }
        bool found = false;
        MediaFile row = cache_row(cache, flac, found);
        row.facts.bit_rate = 999;
        FileCache opened;
        ASSERT_TRUE(cache_open(opened, cache, false));
        EXPECT_TRUE(cache_write(opened, {}, {CacheRow{cache_key_path(flac), row}}));
        cache_close(opened);
        CommandResult from_row = run_melodex(dups({"-q", "-a", tags, "--json", "--cache=" + cache}),
                                             in_folder(folder.root));
        EXPECT_NE(from_row.out.find("\"format\":\"FLAC\",\"bit_rate\":999,"), std::string::npos);

        // A folder where the cache file should be.
        std::filesystem::create_directories(folder.path("folder.sqlite"));
        CommandResult fault = run_melodex(
            dups({"-q", "-a", tags, "--json", "--cache=" + folder.path("folder.sqlite")}),
            in_folder(folder.root));
        EXPECT_EQ(fault.out, expected);
        EXPECT_EQ(fault.err, "melodex: " + folder.path("folder.sqlite") +
                                 ": not a regular file; working without the file cache\n" +
                                 NO_AUDIO_LINE);
    }
}

}  // namespace
