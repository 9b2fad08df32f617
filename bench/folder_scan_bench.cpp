// The folder scan against find: a generated tree of 100,000 ".mp3" names in 1,000 folders is
// scanned through the Add-To-List dialog (from the confirmed dialog to the success line, list
// insertion included) and listed by `find DIR -iname '*.mp3'`, side by side in one run, warm
// cache. Prints both times, their ratio and the peak memory of each.
//
// MELODEX_BENCH_TREE=DIR uses (and keeps) a tree in DIR, generating it first when DIR does not
// exist; otherwise a fresh tree is made in /tmp and removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/main_screen.h"
#include "console/key_script.h"
#include "console/keys.h"
#include "console/screen.h"
#include "melodex.h"
#include "tracks/folder_scan.h"
#include "tracks/track_list.h"

extern char** environ;

namespace {

constexpr int GROUP_FOLDERS = 40;
constexpr int ALBUMS_PER_GROUP = 25;  // 1,000 album folders
constexpr int NAMES_PER_ALBUM = 100;  // 100,000 ".mp3" names
constexpr int COMPARISON_ROUNDS = 9;

std::string tree;
int expected_tracks = 0;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Names drawn from a small vocabulary, so lengths and letters look like a real collection:
// "Artist Name - Title Of The Song.mp3", 20 to 70 characters.
const char* const SYLLABLES[] = {"ka",  "lo",  "mi", "ra",  "ven", "tor", "el",  "sa", "dun",
                                 "bri", "quo", "an", "zel", "mor", "fi",  "gan", "ul", "tes"};
const char* const WORDS[] = {"Rain",  "Morning", "Night", "Heart", "Blue",  "Fire",   "Road",
                             "Home",  "Dream",   "Light", "Gold",  "River", "Shadow", "Love",
                             "Stone", "Wild",    "Song",  "Time",  "Dance", "Summer", "Echo",
                             "Lost",  "City",    "Moon",  "Storm", "Glass", "Silver", "Way"};

std::string capitalised_word(std::mt19937& random) {
    std::string word;
    int syllables = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < syllables; ++i)
        word += SYLLABLES[random() % std::size(SYLLABLES)];
    word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word;
}

std::string artist_name(std::mt19937& random) {
    std::string name = capitalised_word(random);
    if (random() % 3) name += " " + capitalised_word(random);
    if (random() % 5 == 0) name = "The " + name;
    return name;
}

std::string song_title(std::mt19937& random) {
    std::string title = WORDS[random() % std::size(WORDS)];
    int more = static_cast<int>(random() % 5);
    for (int i = 0; i < more; ++i)
        title += std::string(" ") + WORDS[random() % std::size(WORDS)];
    if (random() % 10 == 0) title += " (Live)";
    return title;
}

void touch(const std::string& path) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    close(fd);
}

void make_folder(const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

// Each album holds one artist's songs, a cover and a playlist; about one name in twenty
// repeats a name from an earlier folder (the same song filed twice), and a few end in ".MP3".
void generate_tree(const std::string& top) {
    std::mt19937 random(20240601);
    std::vector<std::string> earlier;  // names of the folders made so far
    make_folder(top);
    for (int group = 0; group < GROUP_FOLDERS; ++group) {
        std::string group_path =
            top + "/" + capitalised_word(random) + " Collection " + std::to_string(group);
        make_folder(group_path);
        for (int album = 0; album < ALBUMS_PER_GROUP; ++album) {
            std::string artist = artist_name(random);
            std::string album_path = group_path + "/" + artist + " - " + song_title(random) + " " +
                                     std::to_string(1970 + album);
            make_folder(album_path);
            touch(album_path + "/cover.jpg");
            touch(album_path + "/playlist.m3u");
            std::set<std::string> here;
            for (int n = 0; n < NAMES_PER_ALBUM; ++n) {
                std::string name;
                if (!earlier.empty() && random() % 20 == 0)
                    name = earlier[random() % earlier.size()];
                if (name.empty() || here.count(name)) {
                    name = artist + " - " + song_title(random) + " " + std::to_string(n + 1);
                    name += random() % 200 == 0 ? ".MP3" : ".mp3";
                }
                here.insert(name);
                touch(album_path + "/" + name);
            }
            for (const std::string& name : here)
                if (earlier.size() < 5000 && random() % 4 == 0) earlier.push_back(name);
        }
    }
}

void prepare_state() {
    clear_track_list();
    reset_app_state();
    app.search_format = SearchFormat{"", " - ", ".mp3", ARTIST_FIRST};
    app.format_chosen = app.format_confirmed = app.sort_chosen = 1;
}

// The dialog answered as a user would: the folder, "y", ENTER; it returns after the success
// line.
double timed_dialog_scan() {
    prepare_state();
    console_set_script(tree + "\ry\r");
    auto start = Clock::now();
    run_add_to_list_dialog();
    double elapsed = seconds_since(start);
    if (console_script_underflows() != 0 || app.track_count == 0) {
        std::fprintf(stderr, "the scan did not run as scripted\n");
        std::exit(1);
    }
    expected_tracks = app.track_count;
    return elapsed;
}

// Runs a command with its output to /dev/null; returns the time it took.
double timed_command(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto start = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror(argv[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double elapsed = seconds_since(start);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    return elapsed;
}

// The peak memory of a command, in MB. The child of a process inherits that process's peak
// across exec, so the command is started by GNU time, a small process, which reports it.
double peak_mb(const std::vector<std::string>& words) {
    char report[] = "/tmp/melodex-bench-peak-XXXXXX";
    int fd = mkstemp(report);
    if (fd < 0) return -1;
    std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", report};
    timed.insert(timed.end(), words.begin(), words.end());
    timed_command(timed);
    char text[64] = {};
    ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    unlink(report);
    return length > 0 ? std::atol(text) / 1024.0 : -1;
}

double timed_find() {
    return timed_command({"find", tree, "-iname", "*.mp3"});
}

// The scan's peak memory on its own: this program run again to do one scan and nothing else.
double scan_peak_mb() {
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return -1;
    setenv("MELODEX_BENCH_SCAN_ONCE", tree.c_str(), 1);
    double peak = peak_mb({self});
    unsetenv("MELODEX_BENCH_SCAN_ONCE");
    return peak;
}

void start_screen() {
    init_console();
    clear_screen();
    draw_main_screen();
    show_welcome();
}

void BM_ScanThroughDialog(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(timed_dialog_scan());
    state.counters["tracks"] = expected_tracks;
}
BENCHMARK(BM_ScanThroughDialog)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FindIname(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(timed_find());
}
BENCHMARK(BM_FindIname)->UseManualTime()->Unit(benchmark::kMillisecond);

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* once = std::getenv("MELODEX_BENCH_SCAN_ONCE")) {
        tree = once;
        start_screen();
        timed_dialog_scan();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    bool keep_tree = false;
    if (const char* given = std::getenv("MELODEX_BENCH_TREE")) {
        tree = given;
        keep_tree = true;
        struct stat info;
        if (stat(tree.c_str(), &info) != 0) generate_tree(tree);
    } else {
        char pattern[] = "/tmp/melodex-bench-XXXXXX";
        if (!mkdtemp(pattern)) return 1;
        tree = std::string(pattern) + "/music";
        generate_tree(tree);
    }
    if (tree.size() > 40) {
        std::fprintf(stderr, "the tree's path must fit the dialog's 40 characters\n");
        return 1;
    }

    start_screen();
    timed_dialog_scan();  // warm the cache for both
    timed_find();

    benchmark::RunSpecifiedBenchmarks();

    // Side by side, alternating, so both meet the same machine load.
    std::vector<double> scans, finds, ratios;
    for (int round = 0; round < COMPARISON_ROUNDS; ++round) {
        scans.push_back(timed_dialog_scan());
        finds.push_back(timed_find());
        ratios.push_back(scans.back() / finds.back());
    }
    double scan_time = median(scans), find_time = median(finds);
    std::printf("\nfolder scan, %d tracks listed, median of %d alternating rounds:\n",
                expected_tracks, COMPARISON_ROUNDS);
    std::printf("  scan through the dialog  %8.1f ms   peak memory %6.1f MB\n", scan_time * 1e3,
                scan_peak_mb());
    std::printf("  find -iname '*.mp3'      %8.1f ms   peak memory %6.1f MB\n", find_time * 1e3,
                peak_mb({"find", tree, "-iname", "*.mp3"}));
    std::printf(
        "  ratio scan / find        %8.2f   (median of the rounds' ratios; target: at most "
        "1.50)\n",
        median(ratios));

    if (!keep_tree) {
        std::string top = tree.substr(0, tree.rfind('/'));
        timed_command({"rm", "-rf", top});
    }
    benchmark::Shutdown();
    return 0;
}
