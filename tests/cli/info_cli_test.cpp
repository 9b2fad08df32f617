// "melodex info": the F7 fields of every MPEG fixture as text blocks and as JSON lines, the
// JSON read back by a real JSON reader (python3's json module).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_folder.h"
#include "media/media_read.h"
#include "media/mpeg_dialog.h"
#include "media/mpeg_header.h"
#include "support/audio_fixtures.h"
#include "support/command_run.h"

namespace fs = std::filesystem;

namespace {

// Sorted because directory_iterator promises no order, and the caller uses this list both as the
// command's arguments and as the order of the expected blocks and lines. The extension is compared
// case by case, so a fixture ending in .MP3 would be left out silently.
std::vector<std::string> mpeg_fixtures() {
    std::vector<std::string> paths;
    for (const auto& entry : fs::directory_iterator(MELODEX_TEST_DATA "/mpeg")) {
        std::string extension = entry.path().extension();
        if (extension == ".mp3" || extension == ".mp2" || extension == ".wav")
            paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// What F7 reads from the file, through the reader itself.
MpegInfo read_directly(const std::string& path) {
    MpegInfo info;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A result other than 1 fails the test but does not leave the function, so the descriptor is
    // still closed and the caller goes on with whatever info then holds.
    EXPECT_EQ(read_mpeg_header(info, fd), 1) << path;
    close(fd);
    return info;
}

// Two lower-case digits a byte, as Python's bytes.hex() prints them, so a line end or a '|' in a
// name cannot upset the compared line. The unsigned char matters where char is signed: 0xC3 would
// widen to ffffffc3, of which the three-byte buffer keeps only "ff".
std::string hex(const std::string& bytes) {
    std::string text;
    char pair[3];
    for (unsigned char byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

// Each JSON line of `json_path` as "name in hex|version|layer|...": the reader checks the
// keys and that numbers are numbers and flags booleans.
std::vector<std::string> parsed_by_python(const std::string& json_path) {
    // "type(...) is int" is stricter than isinstance, which would accept true as a number because
    // Python's bool is a subclass of int. Only title and artist may be absent; another missing or
    // additional key stops the script at the assert.
    const std::string script =
        "import json, sys\n"
        "keys = "
        "{'file','format','version','layer','bit_rate','vbr','sampling_rate','channel_mode',\n"
        "        'copyright','original','emphasis','frames','seconds','playing_time'}\n"
        "for line in open(sys.argv[1], encoding='utf-8', newline='\\n'):\n"
        "    o = json.loads(line)\n"
        "    assert set(o) - {'title', 'artist'} == keys, sorted(o)\n"
        "    assert o['format'] == 'MPEG'\n"
        "    for k in ('layer', 'bit_rate', 'sampling_rate', 'frames'):\n"
        "        assert type(o[k]) is int, k\n"
        "    for k in ('version', 'seconds'):\n"
        "        assert type(o[k]) in (int, float), k\n"
        "    for k in ('vbr', 'copyright', 'original'):\n"
        "        assert type(o[k]) is bool, k\n"
        "    print(o['file'].encode('utf-8').hex(), o['version'], o['layer'], o['bit_rate'],\n"
        "          o['vbr'], o['sampling_rate'], o['channel_mode'], o['copyright'],\n"
        "          o['original'], o['emphasis'], o['frames'], '%.3f' % o['seconds'],\n"
        "          o['playing_time'], sep='|')\n";
    // The script travels in an environment variable because the shell does not interpret quotes
    // inside an expanded value, so its own quotes need no escaping. The path stands in single
    // quotes and must therefore contain none.
    std::string command = "python3 -c \"$MELODEX_JSON_CHECK\" '" + json_path + "'";
    setenv("MELODEX_JSON_CHECK", script.c_str(), 1);
    std::vector<std::string> lines;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return lines;
    char line[4096];
    // fgets keeps the line end, which pop_back removes. A line over 4095 characters, line end
    // included, would arrive in pieces and lose a character at the cut; a name costs two
    // characters a byte here.
    while (std::fgets(line, sizeof line, pipe)) {
        lines.emplace_back(line);
        lines.back().pop_back();
    }
    // A failed assert or a line that is not JSON gives python3 a non-zero exit status, which is
    // noticed only here; the lines printed before it are still returned.
    EXPECT_EQ(pclose(pipe), 0) << "python3 could not read the JSON";
    return lines;
}

// Rebuilds what the Python script prints, with the same fields in the same order, so the two must
// change together. Flags take Python's spelling of booleans, version 3 becomes 2.5, and 1045
// milliseconds become "1.045".
std::string expected_line(const std::string& name, const MpegInfo& info) {
    auto flag = [](uint8_t value) { return std::string(value ? "True" : "False"); };
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(info.milliseconds) / 1000);
    return hex(name) + "|" + (info.version == 3 ? "2.5" : std::to_string(info.version)) + "|" +
           std::to_string(info.layer) + "|" + std::to_string(info.bit_rate) + "|" + flag(info.vbr) +
           "|" + std::to_string(info.sampling_rate) + "|" + info.channel_mode + "|" +
           flag(info.copyright) + "|" + flag(info.original) + "|" + info.emphasis + "|" +
           std::to_string(info.frame_count) + "|" + seconds + "|" + info.playing_time;
}

TEST(InfoCommand, TextBlockShowsTheFieldsOfTheF7Box) {
    // The whole block is spelled out, while the next test takes its labels from mpeg_info_fields
    // and would follow a change made there. The numbers agree with one another: 40 frames of 1152
    // samples at 44100 Hz last about 1.04 s, shown as 0:01.
    std::string path = MELODEX_TEST_DATA "/mpeg/cbr_plain.mp3";
    CommandResult result = run_melodex({"info", path});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, path +
                              "\n"
                              "   MPEG Version: 1\n"
                              "          Layer: 3\n"
                              "        Bitrate: 64kbit/s\n"
                              "  Sampling Rate: 44.1kHz\n"
                              "   Playing Time: 0:01\n"
                              "   Channel Mode: Joint Stereo\n"
                              "      Copyright: Yes\n"
                              "       Original: No\n"
                              "       Emphasis: 50/15 ms\n"
                              "         Frames: 40\n"
                              "\n");
}

TEST(InfoCommand, EveryFixtureGivesWhatTheReaderFindsInTextAndJson) {
    std::vector<std::string> fixtures = mpeg_fixtures();
    // Without this check an empty fixture folder would leave the loop below nothing to compare.
    ASSERT_GT(fixtures.size(), 10u);
    std::vector<std::string> arguments = {"info"};
    arguments.insert(arguments.end(), fixtures.begin(), fixtures.end());
    CommandResult text = run_melodex(arguments);
    EXPECT_EQ(text.status, 0) << text.err;
    std::string expected_text;
    std::vector<std::string> expected_json;
    for (const std::string& path : fixtures) {
        MpegInfo info = read_directly(path);
        expected_text += path + "\n";
        for (const MpegInfoField& field : mpeg_info_fields(info)) {
            std::string label = field.label;
            // Right-aligns the label in 16 columns whatever spaces it starts with: "Layer:" has 6
            // characters and gets 10 spaces. A label longer than 16 without its leading spaces
            // would make the unsigned count wrap round to a huge number.
            expected_text += std::string(16 - label.size() + label.find_first_not_of(' '), ' ') +
                             label.substr(label.find_first_not_of(' ')) + " " + field.value + "\n";
        }
        // The tags come last, where the file has them.
        MediaFile tags;
        // The result is not checked: a file without tags leaves both strings empty, and then no
        // line is expected for them.
        read_media_file(AT_FDCWD, path.c_str(), MEDIA_TAGS, tags);
        if (!tags.tags.title.empty()) expected_text += "          Title: " + tags.tags.title + "\n";
        if (!tags.tags.artist.empty())
            expected_text += "         Artist: " + tags.tags.artist + "\n";
        expected_text += "\n";
        expected_json.push_back(expected_line(path, info));
    }
    EXPECT_EQ(text.out, expected_text);

    CliFolder folder;
    // The option goes right after "info", before the paths, whose order still matches
    // expected_json. Standard output goes to a file because the Python check opens its input by
    // path.
    arguments.insert(arguments.begin() + 1, "--json");
    CommandOptions to_file;
    to_file.stdout_path = folder.path("info.json");
    EXPECT_EQ(run_melodex(arguments, to_file).status, 0);
    EXPECT_EQ(parsed_by_python(folder.path("info.json")), expected_json);
}

TEST(InfoCommand, NamesThatAreNotUtf8StillGiveValidJson) {
    CliFolder folder;
    // Two bytes that are never valid in UTF-8, then quotes, a backslash and a line end, which JSON
    // has to escape. A raw line end would split the object over two lines and json.loads would
    // fail.
    std::string odd = "bad\xFF\xFE \"quoted\" back\\slash\nline.mp3";
    fs::copy_file(MELODEX_TEST_DATA "/mpeg/vbr_xing.mp3", folder.path(odd));
    CommandOptions options = in_folder(folder.root);
    options.stdout_path = folder.path("info.json");
    EXPECT_EQ(run_melodex({"info", "--json", odd}, options).status, 0);
    MpegInfo info = read_directly(MELODEX_TEST_DATA "/mpeg/vbr_xing.mp3");
    // Each bad byte turns into its own U+FFFD (EF BF BD), while the quotes, backslash and line end
    // come back unchanged once the JSON is read.
    std::string replaced = "bad\xEF\xBF\xBD\xEF\xBF\xBD \"quoted\" back\\slash\nline.mp3";
    EXPECT_EQ(parsed_by_python(folder.path("info.json")),
              std::vector<std::string>{expected_line(replaced, info)});
    // In the text block the line end of the name cannot break the block.
    CommandResult text = run_melodex({"info", odd}, in_folder(folder.root));
    // Here it is the other way round from JSON: the bad bytes pass as they are and the line end
    // becomes U+FFFD. Had it been printed raw, this first line would stop after "slash".
    EXPECT_EQ(text.out.substr(0, text.out.find('\n')),
              "bad\xFF\xFE \"quoted\" back\\slash\xEF\xBF\xBDline.mp3");
}

TEST(InfoCommand, FileWithoutAHeaderIsNamedAndTheRestGoOn) {
    CliFolder folder;
    folder.write("notes.txt", "no MPEG audio in here\n");
    std::string good = MELODEX_TEST_DATA "/mpeg/mpeg25.mp3";
    // The good file follows each bad one, so both kinds of failure are shown not to end the run,
    // and a file given twice is reported twice.
    CommandResult result = run_melodex({"info", "--json", "notes.txt", good, "gone.mp3", good},
                                       in_folder(folder.root));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "melodex: notes.txt: **ERROR** Valid Frame Header Not Found!\n"
              "melodex: gone.mp3: No such file or directory\n");
    std::string line = run_melodex({"info", "--json", good}).out;
    EXPECT_EQ(result.out, line + line);
}

}  // namespace

// Files of other formats: the format's lines as text, the keys of the format as JSON, in the
// order given; a file of no known format still gives the error line and exit 1.
TEST(InfoCommand, OtherFormatsGiveTheirFactsInTheOrderGiven) {
    std::string flac = audio_fixture_folder() + "/tone.flac";
    std::string aac = audio_fixture_folder() + "/mono.m4a";
    CommandResult text = run_melodex({"info", flac});
    EXPECT_EQ(text.status, 0) << text.err;
    // The bit rate is cut out of the output itself (9 is the length of "Bitrate: "), so its value
    // is not tested here, only the text around it. The 1.5 s tone shows as 0:01 because the part
    // of a second is dropped.
    EXPECT_EQ(text.out,
              flac +
                  "\n"
                  "         Format: FLAC\n"
                  "        Bitrate: " +
                  text.out.substr(text.out.find("Bitrate: ") + 9,
                                  text.out.find("kbit/s") - (text.out.find("Bitrate: ") + 9)) +
                  "kbit/s\n"
                  "  Sampling Rate: 44.1kHz\n"
                  "       Channels: 2\n"
                  "Bits Per Sample: 16\n"
                  "   Playing Time: 0:01\n"
                  "\n");
    CliFolder folder;
    folder.write("notes.txt", "no audio in here\n");
    std::string mp3 = MELODEX_TEST_DATA "/mpeg/cbr_plain.mp3";
    CommandResult json = run_melodex({"info", "--json", aac, folder.path("notes.txt"), flac, mp3});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.err, "melodex: " + folder.path("notes.txt") +
                            ": **ERROR** Valid Frame Header Not Found!\n");
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = json.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(json.out.substr(at, end - at));
    // An ASSERT, since the indexes below need three lines: notes.txt adds none, so they belong to
    // the AAC, FLAC and MP3 files in that order.
    ASSERT_EQ(lines.size(), 3u) << json.out;
    // The comparison stops before the bit rate and the next one resumes at the sampling rate,
    // which leaves the rate itself open. Only the FLAC line has bits_per_sample between channels
    // and seconds.
    EXPECT_EQ(lines[0].substr(0, lines[0].find(",\"bit_rate\"")),
              "{\"file\":\"" + aac + "\",\"format\":\"AAC\"");
    EXPECT_NE(lines[0].find(",\"sampling_rate\":44100,\"channels\":1,\"seconds\":1.523,"
                            "\"playing_time\":\"0:01\"}"),
              std::string::npos);
    EXPECT_NE(lines[1].find(",\"sampling_rate\":44100,\"channels\":2,\"bits_per_sample\":16,"
                            "\"seconds\":1.500,\"playing_time\":\"0:01\"}"),
              std::string::npos);
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(lines[2].rfind("{\"file\":\"" + mp3 + "\",\"format\":\"MPEG\",\"version\":1,", 0),
              0u);
}
