// MANUAL.TXT must keep up with the program: every text the program can show in the message
// log, in a message box or on standard error appears in it, word for word. The texts are
// gathered from the sources (so a new message cannot slip past the manual) and from a list of
// the texts users know, which holds even where a message is built from a table or at run time.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/scan_options.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool is_identifier_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Reads the C string literal that starts at `at` (on its opening quote), undoing its escapes;
// `at` is left after the closing quote.
std::string read_literal(std::string_view code, size_t& at) {
    std::string text;
    ++at;
    while (at < code.size() && code[at] != '"') {
        char c = code[at++];
        if (c != '\\' || at >= code.size()) {
            text += c;
            continue;
        }
        char e = code[at++];
        switch (e) {
            case 'n':
                text += '\n';
                break;
            case 't':
                text += '\t';
                break;
            case 'r':
                text += '\r';
                break;
            case 'b':
                text += '\b';
                break;
            case 'a':
                text += '\a';
                break;
            case 'f':
                text += '\f';
                break;
            case 'v':
                text += '\v';
                break;
            case 'x': {
                int value = 0;
                while (at < code.size() && std::isxdigit(static_cast<unsigned char>(code[at]))) {
                    value = value * 16 + std::stoi(std::string(1, code[at++]), nullptr, 16);
                }
                text += static_cast<char>(value);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    int value = e - '0';
                    for (int digits = 1;
                         digits < 3 && at < code.size() && code[at] >= '0' && code[at] <= '7';
                         ++digits) {
                        value = value * 8 + (code[at++] - '0');
                    }
                    text += static_cast<char>(value);
                } else {
                    text += e;  // \" \\ \' \?
                }
        }
    }
    ++at;
    return text;
}

void skip_blanks(std::string_view code, size_t& at) {
    while (at < code.size() && std::isspace(static_cast<unsigned char>(code[at])))
        ++at;
}

// A literal and the literals directly after it, joined as the compiler joins them.
std::string read_joined_literal(std::string_view code, size_t& at) {
    std::string text = read_literal(code, at);
    for (;;) {
        size_t next = at;
        skip_blanks(code, next);
        if (next >= code.size() || code[next] != '"') return text;
        at = next;
        text += read_literal(code, at);
    }
}

// Whether the quote at `at` is the character literal '"' or '\"' rather than a string.
bool is_quote_character(std::string_view code, size_t at) {
    return (at >= 1 && code[at - 1] == '\'') ||
           (at >= 2 && code[at - 1] == '\\' && code[at - 2] == '\'');
}

// The string literals of one call's argument list (from just after its "(" to the matching
// ")"), and whether the argument is one bare name (a constant defined elsewhere).
struct CallArgument {
    std::vector<std::string> literals;
    std::string bare_name;
};

CallArgument read_argument(std::string_view code, size_t at) {
    CallArgument argument;
    size_t start = at;
    int depth = 1;
    while (at < code.size() && depth > 0) {
        char c = code[at];
        if (c == '"') {
            argument.literals.push_back(read_joined_literal(code, at));
            continue;
        }
        if (c == '\'') {  // a character literal, skipped whole
            at += (at + 1 < code.size() && code[at + 1] == '\\') ? 4 : 3;
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')') --depth;
        ++at;
    }
    std::string_view inside = code.substr(start, at - start - 1);
    while (!inside.empty() && std::isspace(static_cast<unsigned char>(inside.front()))) {
        inside.remove_prefix(1);
    }
    while (!inside.empty() && std::isspace(static_cast<unsigned char>(inside.back()))) {
        inside.remove_suffix(1);
    }
    bool bare = !inside.empty() && !std::isdigit(static_cast<unsigned char>(inside[0]));
    for (char c : inside)
        bare = bare && is_identifier_char(c);
    if (bare) argument.bare_name = std::string(inside);
    return argument;
}

// The literal a constant is defined with: NAME = "...", NAME[] = "..." or NAME{"..."}.
std::vector<std::string> constant_definitions(std::string_view code, const std::string& name) {
    std::vector<std::string> found;
    for (size_t at = code.find(name); at != std::string_view::npos; at = code.find(name, at + 1)) {
        if (at > 0 && is_identifier_char(code[at - 1])) continue;
        size_t after = at + name.size();
        if (after < code.size() && is_identifier_char(code[after])) continue;
        skip_blanks(code, after);
        if (code.substr(after, 1) == "[") {
            after = code.find(']', after);
            if (after == std::string_view::npos) break;
            ++after;
            skip_blanks(code, after);
        }
        if (after >= code.size() || (code[after] != '=' && code[after] != '{')) continue;
        if (code.substr(after, 2) == "==") continue;
        ++after;
        skip_blanks(code, after);
        if (after < code.size() && code[after] == '"') {
            found.push_back(read_joined_literal(code, after));
        }
    }
    return found;
}

bool has_letter(const std::string& text) {
    for (char c : text) {
        if (std::isalpha(static_cast<unsigned char>(c))) return true;
    }
    return false;
}

// Adds a message by its fixed parts: a printf format ("... \"%s\" ...") is cut at each
// conversion, whose text is only known at run time; "%%" stands for "%".
void add_message(std::set<std::string>& messages, const std::string& text) {
    std::string part;
    auto flush = [&] {
        if (has_letter(part)) messages.insert(part);
        part.clear();
    };
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            part += text[at];
            continue;
        }
        if (at + 1 < text.size() && text[at + 1] == '%') {
            part += '%';
            ++at;
            continue;
        }
        size_t end = text.find_first_not_of("-+ #0123456789.*hlzjt", at + 1);
        if (end != std::string::npos &&
            std::string_view("diouxXcsfFeEgGp").find(text[end]) != std::string_view::npos) {
            flush();
            at = end;
        } else {
            part += '%';
        }
    }
    flush();
}

// The starts of the literals that are messages wherever they stand (in a table, a constant or
// a call): error texts, the format and sort announcements, and the lines for standard error.
constexpr const char* MESSAGE_STARTS[] = {"**ERROR**", "** ERROR **", "Search Format Set To",
                                          "Sort Method Set To", "melodex: "};

// Every message text that the given sources can show, as the fixed texts the manual must hold.
std::set<std::string> messages_in(const std::vector<std::string>& sources) {
    std::set<std::string> messages;
    std::vector<std::string> names;
    for (const std::string& code : sources) {
        for (std::string_view function : {"log_message", "message_box"}) {
            for (size_t at = code.find(function); at != std::string::npos;
                 at = code.find(function, at + 1)) {
                if (at > 0 && is_identifier_char(code[at - 1])) continue;
                size_t open = at + function.size();
                skip_blanks(code, open);
                if (open >= code.size() || code[open] != '(') continue;
                CallArgument argument = read_argument(code, open + 1);
                for (const std::string& literal : argument.literals)
                    add_message(messages, literal);
                if (!argument.bare_name.empty()) names.push_back(argument.bare_name);
            }
        }
        for (size_t at = code.find('"'); at != std::string::npos; at = code.find('"', at)) {
            if (is_quote_character(code, at)) {
                ++at;
                continue;
            }
            std::string literal = read_joined_literal(code, at);
            for (const char* start : MESSAGE_STARTS) {
                if (literal.rfind(start, 0) == 0) add_message(messages, literal);
            }
        }
    }
    for (const std::string& name : names) {
        for (const std::string& code : sources) {
            for (const std::string& literal : constant_definitions(code, name)) {
                add_message(messages, literal);
            }
        }
    }
    return messages;
}

std::vector<std::string> program_sources() {
    std::vector<std::string> sources;
    for (const auto& entry :
         fs::recursive_directory_iterator(fs::path(MELODEX_SOURCE_DIR) / "src")) {
        std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h")) {
            sources.push_back(read_file(entry.path()));
        }
    }
    return sources;
}

std::string manual_text() {
    return read_file(fs::path(MELODEX_SOURCE_DIR) / "MANUAL.TXT");
}

// The manual with each line end and the next line's indent turned into one blank, so a text
// that is wrapped in a paragraph is still found; blanks within a line are kept as they are.
std::string manual_as_running_text() {
    std::string manual = manual_text();
    std::string flat;
    for (size_t at = 0; at < manual.size(); ++at) {
        if (manual[at] != '\n') {
            flat += manual[at];
            continue;
        }
        while (!flat.empty() && flat.back() == ' ')
            flat.pop_back();
        while (at + 1 < manual.size() && manual[at + 1] == ' ')
            ++at;
        flat += ' ';
    }
    return flat;
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n'))
        text.remove_suffix(1);
    return std::string(text);
}

// The texts users see, whatever the sources look like: log lines, message boxes and the lines
// written to standard error. A text built at run time is listed by its fixed part.
const std::vector<std::string> KNOWN_MESSAGES = {
    // welcome lines
    "Welcome To Melodex V.1.5 - The Simple Way To List Your Music",
    "To Begin Press F1 To Start The List Creation Wizard!",
    "If You Have Not Done So, I Strongly Suggest Reading MANUAL.TXT",
    "Please Visit ",
    " For Future Releases!",
    "Sourcecode Is Also Freely Available At The Melodex Website!",
    // log lines
    "Search Format Set To \"title - artist.mp3\"",
    "Search Format Set To \"artist - title.mp3\"",
    "Search Format Set To \"(title)artist.mp3\"",
    "Search Format Set To \"(artist)title.mp3\"",
    "Search Format Set To \"(title)-artist.mp3\"",
    "Search Format Set To \"(artist)-title.mp3\"",
    "Search Format Set To \"",
    "Sort Method Set To SORT BY TITLE For This Session",
    "Sort Method Set To SORT BY ARTIST For This Session",
    "Directory Processed Successfully!",
    "Search Stopped: ",
    " Tracks Added",
    "1 Name Did Not Match The Format",
    " Names Did Not Match The Format",
    "1 Folder Could Not Be Read",
    " Folders Could Not Be Read",
    "1 Linked Folder Not Followed",
    " Linked Folders Not Followed",
    "Binary DAT file created successfully!",
    "Binary .DAT file opened",
    "Opening ASCII output file....",
    "Output File Created Successfully!",
    "HTML Document Created Successfully!",
    // message boxes
    "**ERROR** You Must First Create A List! (F1)",
    "**ERROR** You Must First Create A List (F1)",
    "**ERROR**  You Must First Create A List (F1)",
    "** ERROR **  Path Not Found!!",
    "**ERROR** Unable To Create File!",
    "**ERROR** Can Not Find Specified .DAT file!",
    "**ERROR** .DAT File Is Damaged!",
    "**ERROR** Opening Output File!",
    "**ERROR**  Unable To Find File!",
    "**ERROR** Valid Frame Header Not Found!",
    // the reasons a path pattern is refused, in its message box and on standard error
    " in the pattern",
    " stands more than once",
    " is not a placeholder",
    " need text between them",
    "an empty folder level (\"/\" at an end, or \"//\")",
    "melodex: bad --pattern: ",
    // standard error and the small-window notice
    "melodex: this program needs an interactive terminal",
    "melodex: out of memory; the list could not grow any further",
    "melodex: the terminal type \"",
    "\" is not known here; try TERM=xterm-256color",
    "Melodex needs a window of at least 80x24 characters.",
};

// Texts that only a test or a fuzzer run can bring about, never a user.
const std::set<std::string> TEST_ONLY_TEXTS = {
    "melodex: a dialog kept reading keys after its script ended\n",
};

std::vector<std::string> missing_from_manual(const std::set<std::string>& texts) {
    const std::string manual = manual_as_running_text();
    std::vector<std::string> missing;
    for (const std::string& text : texts) {
        if (TEST_ONLY_TEXTS.count(text)) continue;
        std::string wanted = trimmed(text);
        if (!wanted.empty() && manual.find(wanted) == std::string::npos) missing.push_back(text);
    }
    return missing;
}

std::string listed(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts)
        out += "\n  \"" + text + "\"";
    return out;
}

}  // namespace

TEST(ManualMessages, ScannerFindsLiteralsConcatenationsConstantsAndTables) {
    const std::vector<std::string> sources = {
        R"(log_message("Done \"now\"\x21");
           message_box ( "**ERROR** Two"
                         "  Parts" );
           log_message(std::string("Search Format Set To \"") + prefix + "title" + "\"");
           log_message(line);            // a variable: nothing to find
           message_box(DAMAGED_TEXT);
           if (c == '"') log_message("After Quote");
           void message_box(std::string_view text);
           std::fprintf(stderr, "melodex: kind \"%s\" is %3d%% off\n", kind, n);)",
        R"(constexpr const char DAMAGED_TEXT[] = "Damaged\tText";
           const Preset PRESETS[] = {{"1", "Sort Method Set To X"}};
           const char* plain = "not a message";)",
    };
    const std::set<std::string> expected = {
        "Done \"now\"!",
        "**ERROR** Two  Parts",
        "Search Format Set To \"",
        "title",
        "Damaged\tText",
        "After Quote",
        "Sort Method Set To X",
        "melodex: kind \"",
        "\" is ",
        "% off\n",
    };
    EXPECT_EQ(messages_in(sources), expected);
}

TEST(ManualMessages, EveryMessageInTheSourcesIsInTheManual) {
    std::set<std::string> found = messages_in(program_sources());
    // The scan must see at least the messages of the command loop, or it has gone blind.
    ASSERT_TRUE(found.count("**ERROR** You Must First Create A List! (F1)"))
        << "the source scan found:" << listed({found.begin(), found.end()});
    std::vector<std::string> missing = missing_from_manual(found);
    EXPECT_TRUE(missing.empty()) << "MANUAL.TXT lacks these texts of the program:"
                                 << listed(missing);
}

TEST(ManualMessages, EveryKnownMessageIsInTheManual) {
    std::vector<std::string> missing =
        missing_from_manual({KNOWN_MESSAGES.begin(), KNOWN_MESSAGES.end()});
    EXPECT_TRUE(missing.empty()) << "MANUAL.TXT lacks these texts of the program:"
                                 << listed(missing);
}

TEST(ManualText, IsPlainAsciiOfAtMost78CharactersALine) {
    std::string manual = manual_text();
    ASSERT_FALSE(manual.empty());
    EXPECT_EQ(manual.back(), '\n') << "the last line has no line end";
    std::istringstream lines(manual);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        EXPECT_LE(line.size(), 78u) << "line " << number << ": " << line;
        for (char c : line) {
            auto byte = static_cast<unsigned char>(c);
            EXPECT_TRUE(byte >= 0x20 && byte <= 0x7E)
                << "line " << number << " holds the byte " << int(byte) << ": " << line;
        }
        if (!line.empty()) {
            EXPECT_NE(line.back(), ' ') << "line " << number << " ends in a blank";
        }
    }
}

namespace {

// Text between `head` and the first `end` after it; empty when `head` is not there.
std::string section_of(const std::string& text, const std::string& head, const std::string& end) {
    size_t start = text.find(head);
    if (start == std::string::npos) return "";
    size_t stop = text.find(end, start + head.size());
    return text.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
}

// Whether `text` names the option `name` ("--name") or its letter ("-x") as a word.
bool names_option(const std::string& text, const option& entry) {
    auto word_at = [&](const std::string& word) {
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
            auto part_of_word = [&](size_t place) {
                return std::isalnum(static_cast<unsigned char>(text[place])) || text[place] == '-';
            };
            size_t after = at + word.size();
            if ((at == 0 || !part_of_word(at - 1)) &&
                (after == text.size() || !part_of_word(after)))
                return true;
        }
        return false;
    };
    if (word_at(std::string("--") + entry.name)) return true;
    return entry.val < 128 && std::isalnum(entry.val) &&
           word_at(std::string("-") + char(entry.val));
}

}  // namespace

// Each command that takes the shared scan options says so in the manual and the man page:
// an option added to the one table shows up missing here until both describe it there.
TEST(ManualText, ScanAndDupsSectionsNameEverySharedScanOption) {
    std::string manual = manual_text();
    // The man page with roff's "\-" as the minus it stands for.
    std::string page;
    for (char c : read_file(fs::path(MELODEX_SOURCE_DIR) / "docs/melodex.1")) {
        if (c == '-' && !page.empty() && page.back() == '\\') page.pop_back();
        page += c;
    }
    const std::pair<const char*, std::string> sections[] = {
        {"MANUAL.TXT, melodex scan",
         section_of(manual, "melodex scan\n------------", "melodex info\n------------")},
        {"MANUAL.TXT, melodex dups",
         section_of(manual, "melodex dups\n------------", "Exit status and messages\n")},
        {"melodex.1, melodex dups", section_of(page, ".SS \"melodex dups", "\n.S")},
    };
    for (const auto& [where, text] : sections) {
        SCOPED_TRACE(where);
        ASSERT_FALSE(text.empty());
        for (const option& entry : scan_option_table({})) {
            if (!entry.name) continue;
            EXPECT_TRUE(names_option(text, entry)) << "--" << entry.name;
        }
    }
}
