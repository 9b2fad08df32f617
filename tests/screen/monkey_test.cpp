// The monkey: thousands of random whole commands in a row, in-process on the grid, with a
// fixed seed. F1 with random formats and answers on random trees made in a temporary folder,
// F2, F3 and F5 on random names, F4, F6 on the list files written so far (and on names that
// do not exist), F7 on the MP3 fixtures, and ESC at a random point of any of them. After each
// step: the list is sorted, free of duplicates and counted right; a scan that reported
// success took every name that fits the format; every file the program reported as written
// reads back as what the list held; a list file read merged all of its records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/command_loop.h"
#include "app/main_screen.h"
#include "console/keys.h"
#include "melodex.h"
#include "support/screen_fixture.h"
#include "support/track_list_check.h"
#include "tracks/track_list.h"

namespace {

namespace fs = std::filesystem;

using Pair = std::pair<std::string, std::string>;  // title, artist

struct Preset {
    const char* prefix;
    const char* separator;
    NameOrder order;
};
// Three shapes of file name, each standing twice, so pick(6) draws them evenly. The prefix and
// separator give names such as "(Rain 2)-Love.mp3".
const Preset PRESETS[6] = {{"", " - ", TITLE_FIRST}, {"", " - ", ARTIST_FIRST},
                           {"(", ")", TITLE_FIRST},  {"(", ")", ARTIST_FIRST},
                           {"(", ")-", TITLE_FIRST}, {"(", ")-", ARTIST_FIRST}};

// Folds the ASCII letters A to Z only; bytes from 0x80 up must match exactly. They go through
// unsigned char so that the range checks see values from 0 to 255.
bool equal_folded(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Both halves must match in the same entry. Letter case is ignored, so a scanned SONG counts as
// held when the list has Song.
bool list_holds(const std::vector<Pair>& list, const Pair& pair) {
    for (const Pair& held : list)
        if (equal_folded(held.first, pair.first) && equal_folded(held.second, pair.second))
            return true;
    return false;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The pair a name gives under the format in force, worked out from the rule once more.
bool pair_of_name(const std::string& name, Pair& pair) {
    const SearchFormat& format = app.search_format;
    if (name.compare(0, format.prefix.size(), format.prefix) != 0) return false;
    // The first separator splits the name, and it may not begin inside the prefix. With prefix "("
    // and separator ")", "(Rain 2)Love.mp3" splits at index 7 into "Rain 2" and the rest.
    size_t separator = name.find(format.separator);
    if (separator == std::string::npos || separator < format.prefix.size()) return false;
    size_t second = separator + format.separator.size();
    size_t suffix = name.find(format.suffix);
    // A suffix that first turns up before the second part would make the length suffix - second
    // wrap around, so such a name is refused.
    if (suffix == std::string::npos || suffix < second) return false;
    std::string first_part = name.substr(format.prefix.size(), separator - format.prefix.size());
    std::string second_part = name.substr(second, suffix - second);
    pair = format.name_order == ARTIST_FIRST ? Pair{second_part, first_part}
                                             : Pair{first_part, second_part};
    return true;
}

// Reads a list file from its bytes alone: a 4-byte count, then two texts per record, each after a
// 2-byte length, low byte first. On a short or broken file it returns the records read so far and
// leaves whole false.
std::vector<Pair> dat_records(const std::string& bytes, bool& whole) {
    std::vector<Pair> out;
    whole = false;
    size_t pos = 0;
    // Moves pos on only when two bytes are there. pos never passes the size, so the unsigned
    // subtraction cannot wrap.
    auto u16 = [&](int16_t& value) {
        if (bytes.size() - pos < 2) return false;
        value = static_cast<int16_t>(static_cast<unsigned char>(bytes[pos]) |
                                     static_cast<unsigned char>(bytes[pos + 1]) << 8);
        pos += 2;
        return true;
    };
    if (bytes.size() < 4) return out;
    // Through unsigned char first, or a byte from 0x80 up would spread its sign over the higher
    // bytes; through uint32_t so that the shift by 24 stays defined. Bytes 2, 1, 0, 0 give 2 + 256
    // = 258.
    int32_t count =
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned char>(bytes[0])) |
                             static_cast<uint32_t>(static_cast<unsigned char>(bytes[1])) << 8 |
                             static_cast<uint32_t>(static_cast<unsigned char>(bytes[2])) << 16 |
                             static_cast<uint32_t>(static_cast<unsigned char>(bytes[3])) << 24);
    pos = 4;
    for (int32_t i = 0; i < count; ++i) {
        std::string texts[2];
        for (std::string& text : texts) {
            int16_t length;
            // The sign is checked before the cast, which would turn -1 into a huge size.
            if (!u16(length) || length < 0 || bytes.size() - pos < static_cast<size_t>(length))
                return out;
            text = bytes.substr(pos, static_cast<size_t>(length));
            pos += static_cast<size_t>(length);
        }
        out.emplace_back(texts[0], texts[1]);
    }
    whole = pos == bytes.size();
    return out;
}

std::string escaped(const std::string& text) {
    std::string out;
    // One pass over the input, so an ampersand that was just added is not escaped a second time.
    for (char ch : text) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += ch;
        }
    }
    return out;
}

class Monkey : public ::testing::Test {
  protected:
    // The random choices all draw from this one generator, so a draw added or removed changes the
    // run from there on.
    std::mt19937 random{20240608};
    std::string root;
    std::string saved_folder;
    std::vector<std::string> trees;  // top folders, relative to root
    // Names with the .dat ending, each once. F6 picks from them, and they outlive the fresh starts
    // between steps.
    std::vector<std::string> dat_files_written;
    // How often each checked outcome came up: a monkey that checks nothing proves nothing.
    int scans = 0, txt_written = 0, html_written = 0, dat_written = 0, dat_read = 0;

    void SetUp() override {
        // An array and not a pointer to a literal, since mkdtemp writes the folder's name over the
        // X letters.
        char pattern[] = "/tmp/melodex-monkey-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        saved_folder = fs::current_path();
        // From here on relative names land in the temporary folder, so make_trees may run only
        // after this.
        fs::current_path(root);
        make_trees();
        start_fresh_screen();
    }
    void TearDown() override {
        fs::current_path(saved_folder);
        fs::remove_all(root);
    }

    size_t pick(size_t count) { return random() % count; }
    bool chance(int percent) { return static_cast<int>(random() % 100) < percent; }

    std::string word() {
        // Several words differ only in case, or in underscore against blank, so duplicates and
        // conversions come up; A&B needs escaping in the page. pick(13) must match the number of
        // words.
        static const char* words[] = {"Rain",      "rain", "The_Band", "The Band", "Love",
                                      "love song", "Zoo",  "_Intro",   "{Live}",   "A&B",
                                      "Song",      "SONG", "x"};
        return words[pick(13)];
    }

    void make_trees() {
        for (int t = 0; t < 5; ++t) {
            std::string top = "tree" + std::to_string(t);
            trees.push_back(top);
            std::vector<std::string> folders = {top, top + "/sub", top + "/sub/deeper",
                                                top + "/other"};
            for (const std::string& folder : folders) {
                fs::create_directories(folder);
                // 0 to 11 names per folder. Equal names in one folder fall on the same file, while
                // those in different folders give the scan duplicates.
                for (int n = static_cast<int>(pick(12)); n > 0; --n) {
                    const Preset& preset = PRESETS[pick(6)];
                    std::string name = std::string(preset.prefix) + word() + " " +
                                       std::to_string(pick(4)) + preset.separator + word() +
                                       (chance(10) ? ".MP3" : ".mp3");
                    std::ofstream(folder + "/" + name).put('\n');
                }
            }
        }
    }

    // The keys of the format dialog: a preset (now and then the custom format), the
    // underscore answer, the tags answer (the files hold no tags, so names count all the same)
    // and ENTER.
    std::string format_keys() {
        std::string keys;
        if (chance(10)) {
            keys = std::string("7") + (chance(50) ? "y" : "n") + (chance(50) ? "y" : "n") + "\r";
            // Prefix, separator and a field left empty, each ended by ENTER, then 1 or 2.
            // pair_of_name reads the outcome from app.search_format, so it works for these formats
            // as well.
            keys += std::string(chance(50) ? "(" : "") + "\r" + (chance(50) ? ")" : " - ") +
                    "\r\r" + (chance(50) ? "1" : "2");
            return keys;
        }
        keys += static_cast<char>('1' + pick(6));
        keys += chance(50) ? "y" : "n";
        keys += chance(50) ? "y" : "n";
        return keys + "\r";
    }
    std::string sort_keys() { return std::string(chance(50) ? "t" : "a") + "\r"; }

    // Cuts the script at a random point and presses ESC there, now and then.
    std::string maybe_escape(std::string keys) {
        if (keys.empty() || !chance(20)) return keys;
        // pick(keys.size()) is at most size - 1, so at least the last key is cut: of 5 keys, 0 to
        // 4 remain. The test for empty keys above keeps pick from dividing by zero.
        keys.resize(pick(keys.size()));
        return keys + "\x1b";
    }

    // The log's newest rows logged since `marker_row` was planted.
    static std::vector<std::string> logged_since_marker() {
        std::vector<std::string> lines;
        const auto& rows = app.message_log.rows;
        // Walks back from the newest row to the marker and inserts at the front, so the lines come
        // out oldest first. If the messages pushed the marker off the log, all rows are returned.
        for (int i = LOG_ROWS - 1; i >= 0 && rows[i] != "\x7f marker"; --i)
            lines.insert(lines.begin(), rows[i]);
        return lines;
    }
    static bool logged(const std::vector<std::string>& lines, const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    void step(int number);
};

// One round: builds the keys that the chosen command will ask for, runs it, then checks the list
// and whatever the log reports as done. The state in app carries over from step to step, so keys
// and checks both read it.
void Monkey::step(int number) {
    SCOPED_TRACE("step " + std::to_string(number));
    // Takes the place of the newest row. The welcome lines keep the log full, so each new message
    // pushes the marker up one row, and an old success message cannot be taken for a new one.
    app.message_log.rows[LOG_ROWS - 1] = "\x7f marker";
    int command = 1 + static_cast<int>(pick(7));
    std::string keys, file, tree;
    bool subfolders = false;
    bool list_was_empty = app.track_head == nullptr;
    switch (command) {
        case CMD_ADD_TO_LIST: {
            // The keys must follow the questions in the order they come: format, then sorting,
            // then the folder. A question foreseen wrongly would shift the answers after it.
            if (!app.track_head || !app.format_chosen) keys += format_keys();
            if (app.track_count == 0 && !app.sort_chosen) keys += sort_keys();
            tree = trees[pick(trees.size())];
            if (chance(30)) tree += "/sub";
            if (chance(5)) tree = "missing";
            subfolders = chance(60);
            keys += tree + "\r" + (subfolders ? "y" : "n") + (chance(50) ? "y" : "n") + "\r";
            break;
        }
        case CMD_GENERATE_TXT:
            file = "report" + std::to_string(pick(3)) + ".txt";
            keys = std::string(chance(50) ? "t" : "A") + file + "\r\r";
            break;
        case CMD_GENERATE_HTML:
            file = "page" + std::to_string(pick(3)) + ".html";
            keys = file + "\r\r";
            break;
        case CMD_NEW_FORMAT:
            keys = format_keys();
            break;
        case CMD_WRITE_DAT:
            file = "list" + std::to_string(pick(3));
            keys = file + "\r\r";
            // Added after the keys are built: the name is typed without .dat, but the checks open
            // the file with it.
            file += ".dat";
            break;
        case CMD_READ_DAT:
            file = dat_files_written.empty() || chance(10)
                       ? "nothing"
                       : dat_files_written[pick(dat_files_written.size())];
            keys = file.substr(0, file.size() - (file.ends_with(".dat") ? 4 : 0)) + "\r\r";
            if (list_was_empty) keys += sort_keys();
            break;
        default: {
            std::vector<std::string> fixtures;
            // With the error code, a missing fixture folder gives an empty list instead of an
            // exception, and none.mp3 is typed.
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(test_data_path("mpeg"), error))
                if (entry.path().extension() != ".screen" && entry.path().extension() != ".sh")
                    fixtures.push_back(entry.path().string());
            keys = (fixtures.empty() || chance(10) ? std::string("none.mp3")
                                                   : fixtures[pick(fixtures.size())]) +
                   "\r\r\r";
            break;
        }
    }
    keys = maybe_escape(keys);
    // Whatever is left open after the keys gets ESC and ENTER from the script's end.
    std::vector<Pair> before = list_pairs();
    script_keys(keys);
    dispatch_command(static_cast<Command>(command));

    std::string fault = track_list_fault();
    ASSERT_EQ(fault, "") << "after command F" << command << " with keys \"" << keys << "\"";
    // A command that left the process in another folder would send the relative names of later
    // steps astray.
    ASSERT_EQ(fs::current_path(), root);
    std::vector<std::string> lines = logged_since_marker();
    std::vector<Pair> now = list_pairs();

    // Nothing the list held is lost: every pair of before is still there (the underscore
    // conversion may have turned it into its converted form).
    for (const Pair& pair : before) {
        Pair converted = pair;
        std::replace(converted.first.begin(), converted.first.end(), '_', ' ');
        std::replace(converted.second.begin(), converted.second.end(), '_', ' ');
        ASSERT_TRUE(list_holds(now, pair) || list_holds(now, converted))
            << "lost (\"" << pair.first << "\", \"" << pair.second << "\") in F" << command;
    }

    if (command == CMD_ADD_TO_LIST && logged(lines, "Directory Processed Successfully!")) {
        ++scans;
        std::vector<std::string> folders = {tree};
        if (subfolders)
            for (const auto& entry : fs::recursive_directory_iterator(tree))
                if (entry.is_directory()) folders.push_back(entry.path().string());
        for (const std::string& folder : folders) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                Pair pair;
                // Files made for another format are skipped, and so are the entries for folders,
                // whose names hold no separator.
                if (!pair_of_name(entry.path().filename().string(), pair)) continue;
                if (app.convert_underscores) {
                    std::replace(pair.first.begin(), pair.first.end(), '_', ' ');
                    std::replace(pair.second.begin(), pair.second.end(), '_', ' ');
                }
                ASSERT_TRUE(list_holds(now, pair))
                    << entry.path() << " was scanned but is not in the list";
            }
        }
    }
    if (command == CMD_GENERATE_TXT && logged(lines, "Output File Created Successfully!")) {
        ++txt_written;
        std::istringstream report(read_file(file));
        std::vector<std::string> rows;
        for (std::string row; std::getline(report, row);)
            rows.push_back(row);
        // Seven lines come before the tracks; asserted here because rows[3] is read next.
        ASSERT_GE(rows.size(), 7u);
        EXPECT_EQ(rows[3], "Total Tracks Listed: " + std::to_string(app.track_count));
        ASSERT_EQ(rows.size(), 7 + now.size()) << file;
        for (size_t i = 0; i < now.size(); ++i) {
            bool artist_first = app.txt_layout == ARTIST_FIRST;
            std::string first = artist_first ? now[i].second : now[i].first;
            std::string second = artist_first ? now[i].first : now[i].second;
            // Pads the first column to 50 and never cuts it: "Rain 2" gets 44 blanks, while a
            // longer text runs straight into the second.
            first.resize(std::max<size_t>(first.size(), 50), ' ');
            ASSERT_EQ(rows[7 + i], first + second) << file << " row " << 8 + i;
        }
    }
    if (command == CMD_GENERATE_HTML && logged(lines, "HTML Document Created Successfully!")) {
        ++html_written;
        std::string page = read_file(file);
        for (const Pair& pair : now) {
            // The field that the list is sorted by comes first in an entry. Only the presence of
            // each entry is checked, not its place.
            bool by_title = app.sort_method == SORT_BY_TITLE;
            std::string entry = escaped(by_title ? pair.first : pair.second) + " - " +
                                escaped(by_title ? pair.second : pair.first) + "<BR>";
            ASSERT_NE(page.find(entry), std::string::npos) << file << " lacks " << entry;
        }
    }
    if (command == CMD_WRITE_DAT && logged(lines, "Binary DAT file created successfully!")) {
        ++dat_written;
        bool whole;
        EXPECT_EQ(dat_records(read_file(file), whole), now) << file;
        EXPECT_TRUE(whole);
        if (std::find(dat_files_written.begin(), dat_files_written.end(), file) ==
            dat_files_written.end())
            dat_files_written.push_back(file);
    }
    if (command == CMD_READ_DAT && logged(lines, "Binary .DAT file opened")) {
        ++dat_read;
        bool whole;
        for (const Pair& pair : dat_records(read_file(file), whole))
            ASSERT_TRUE(list_holds(now, pair)) << "the list file's (\"" << pair.first << "\", \""
                                               << pair.second << "\") was not merged";
    }
}

}  // namespace

TEST_F(Monkey, ThousandsOfRandomCommandsKeepTheListAndTheFilesWhole) {
    for (int number = 0; number < 4000; ++number) {
        step(number);
        // An ASSERT inside step returns from step alone, so the loop has to stop by itself.
        if (HasFatalFailure()) return;
        // Now and then a new run: an empty list and a fresh screen, the files kept.
        if (number % 500 == 499) start_fresh_screen();
    }
    std::printf("monkey: %d scans, %d text reports, %d pages, %d list files written, %d read\n",
                scans, txt_written, html_written, dat_written, dat_read);
    EXPECT_GT(scans, 50);
    EXPECT_GT(txt_written, 20);
    EXPECT_GT(html_written, 20);
    EXPECT_GT(dat_written, 20);
    EXPECT_GT(dat_read, 20);
}
