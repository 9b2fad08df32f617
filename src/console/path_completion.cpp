/*
 * Completes a path in two layers. The lower one reads a folder and turns each entry that fits into
 * the form the field takes, sorted by name; the upper one edits the line with those forms. The
 * folder is read at the first key of a run and the matches stay in the caller's CompletionRun, so
 * later keys step through the same list even if the folder changes meanwhile. The line changes
 * only between the start of the name and the cursor.
 */
#include "console/path_completion.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "console/home_folder.h"

namespace {

constexpr std::string_view LIST_FILE_ENDING = ".dat";

// The endings of the audio files F7 reads, compared in any letter case.
constexpr std::string_view AUDIO_ENDINGS[] = {".mp3",  ".mp2",  ".flac", ".ogg", ".oga",
                                              ".opus", ".m4a",  ".m4b",  ".wma", ".wav",
                                              ".aif",  ".aiff", ".ape",  ".wv",  ".mpc"};

// Only the name's letters are folded, and only A to Z, so `ending` must be given in lower case.
bool ends_with_ignoring_case(std::string_view name, std::string_view ending) {
    if (name.size() < ending.size()) return false;
    std::string_view end = name.substr(name.size() - ending.size());
    for (size_t i = 0; i < ending.size(); ++i) {
        char c = end[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != ending[i]) return false;
    }
    return true;
}

bool is_audio_name(std::string_view name) {
    return std::any_of(
        std::begin(AUDIO_ENDINGS), std::end(AUDIO_ENDINGS),
        [&](std::string_view ending) { return ends_with_ignoring_case(name, ending); });
}

bool is_list_file_name(std::string_view name) {
    // The name must be longer than the ending: a file called just ".dat" would otherwise be
    // offered as an empty name.
    return name.size() > LIST_FILE_ENDING.size() && name.ends_with(LIST_FILE_ENDING);
}

// Whether a file named `name` is offered, and in which form.
bool file_offered(std::string_view name, PathCompletion kind, std::string& form) {
    switch (kind) {
        case COMPLETE_FILES:
            form = name;
            return true;
        case COMPLETE_LIST_NAMES:
        case COMPLETE_LIST_FILES:
            if (is_list_file_name(name)) {
                form = name.substr(0, name.size() - LIST_FILE_ENDING.size());
                return true;
            }
            // Only names without the ending get here: a field of list names offers them whole, a
            // field of list files refuses them.
            form = name;
            return kind == COMPLETE_LIST_NAMES;
        case COMPLETE_AUDIO_FILES:
            form = name;
            return is_audio_name(name);
        // COMPLETE_FOLDERS ends here, since its folders are accepted before this function is
        // asked.
        default:
            return false;
    }
}

// A folder, a link to one included; the listing's type where it tells, else a look-up.
bool is_folder(int folder_fd, const dirent& entry) {
    if (entry.d_type == DT_DIR) return true;
    if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK) return false;
    struct stat info;
    // Flag 0 makes fstatat follow links. A link whose target is gone fails the look-up, counts as
    // no folder and may still be offered as a file.
    return fstatat(folder_fd, entry.d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::vector<std::string> completion_matches(std::string_view folder_text, std::string_view typed,
                                            PathCompletion kind) {
    std::vector<std::pair<std::string, std::string>> found;  // (name, form)
    if (kind == COMPLETE_NONE) return {};
    std::string folder = folder_text.empty() ? "." : expand_home_folder(folder_text);
    DIR* listing = opendir(folder.c_str());
    if (!listing) return {};
    bool hidden_too = !typed.empty() && typed[0] == '.';
    while (const dirent* entry = readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (name[0] == '.' && !hidden_too) continue;
        if (!name.starts_with(typed)) continue;
        std::string form;
        if (is_folder(dirfd(listing), *entry)) {
            form = std::string(name) + "/";
        } else if (!file_offered(name, kind, form)) {
            continue;
        }
        // A ".dat" name left short may come out shorter than what was typed.
        if (form.size() < typed.size()) continue;
        // The name stands first in the pair because the sort goes by it, not by the form: the "/"
        // added to a folder must not change its place.
        found.emplace_back(std::string(name), std::move(form));
    }
    closedir(listing);
    std::sort(found.begin(), found.end());
    // "mix" and "mix.dat" both offer "mix" where the ending is left out: once, at its first place.
    std::unordered_set<std::string> offered;
    std::vector<std::string> matches;
    matches.reserve(found.size());
    for (auto& [name, form] : found)
        if (kind != COMPLETE_LIST_NAMES || offered.insert(form).second)
            matches.push_back(std::move(form));
    return matches;
}

namespace {

// The longest beginning all matches share, cut back to a character boundary.
size_t common_length(const std::vector<std::string>& matches) {
    // There must be at least one match; the caller has dealt with none and one before.
    const std::string& first = matches[0];
    size_t length = first.size();
    for (const std::string& match : matches) {
        size_t same = 0;
        while (same < length && same < match.size() && match[same] == first[same])
            ++same;
        length = same;
    }
    // If the first byte left out is a UTF-8 continuation byte, the cut lies inside a character.
    // Two names that begin with C3 A9 and C3 A8 share one byte, and the length goes back to 0.
    while (length > 0 && length < first.size() &&
           (static_cast<unsigned char>(first[length]) & 0xC0) == 0x80)
        --length;
    return length;
}

// Replaces the bytes from `start` to the cursor and leaves the cursor after the new text; what
// stood behind the cursor is kept.
void put_in_place(std::string& line, size_t& cursor, size_t start, std::string_view text) {
    line.replace(start, cursor - start, text);
    cursor = start + text.size();
}

}  // namespace

bool complete_path(std::string& line, size_t& cursor, CompletionRun& run, PathCompletion kind,
                   bool backward) {
    if (!run.started) {
        // The search starts before the cursor, and at cursor 0 it is skipped because `cursor - 1`
        // would wrap round. In "music/ro" with the cursor at 8 the slash is at 5 and the name
        // starts at 6, so "music/" is listed for "ro".
        size_t slash = cursor == 0 ? std::string::npos : line.rfind('/', cursor - 1);
        size_t start = slash == std::string::npos ? 0 : slash + 1;
        std::string_view text = line;
        run = CompletionRun{
            true, start,
            completion_matches(text.substr(0, start), text.substr(start, cursor - start), kind),
            -1};
        // The run stays started with no matches, so further TABs fail at once without reading the
        // folder again.
        if (run.matches.empty()) return false;
        if (run.matches.size() == 1) {
            put_in_place(line, cursor, start, run.matches[0]);
            if (line[cursor - 1] == '/') run = {};
            return true;
        }
        size_t common = common_length(run.matches);
        // The index stays at -1 here, so the next key begins the stepping.
        if (common > cursor - start) {
            put_in_place(line, cursor, start, std::string_view(run.matches[0]).substr(0, common));
            return true;
        }
    }
    if (run.matches.empty()) return false;
    // With three matches and none in place yet (-1), TAB takes index 0 and Shift+TAB index 2; from
    // there both wrap round at the ends.
    int count = static_cast<int>(run.matches.size());
    if (backward)
        run.index = run.index <= 0 ? count - 1 : run.index - 1;
    else
        run.index = (run.index + 1) % count;
    put_in_place(line, cursor, run.name_start, run.matches[static_cast<size_t>(run.index)]);
    return true;
}
