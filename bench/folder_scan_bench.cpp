// The folder scan against find and fd: a generated tree of 100,000 ".mp3" names in 1,000
// folders is scanned through the Add-To-List dialog (from the confirmed dialog to its log
// line, list insertion included) and listed by `find DIR -iname '*.mp3'` and by
// `fdfind -u -e mp3 . DIR`, side by side in alternating rounds: on the local disk with a warm
// cache, with a cold one (as root), and through each delaying file system the benchmark
// script mounts over the same tree. Prints the median wall and CPU (user + system) times,
// the medians of the rounds' ratios and the peak memory of a scan and of a find.
//
// MELODEX_BENCH_TREE=DIR uses (and keeps) a tree in DIR, generating it first when DIR does not
// exist; otherwise a fresh tree is made in /tmp and removed at the end.
// MELODEX_BENCH_MOUNTS="0.5=DIR 2=DIR" names the delaying mounts (delay in ms = mount point);
// MELODEX_BENCH_THREADS=N scans with N read-ahead threads; --generate-tree=DIR only makes a
// tree.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_screen.h"
#include "console/key_script.h"
#include "console/keys.h"
#include "console/screen.h"
#include "melodex.h"
#include "tracks/folder_scan.h"
#include "tracks/path_pattern.h"
#include "tracks/track_list.h"

extern char** environ;

namespace {

constexpr int GROUP_FOLDERS = 40;
constexpr int ALBUMS_PER_GROUP = 25;  // 1,000 album folders
constexpr int NAMES_PER_ALBUM = 100;  // 100,000 ".mp3" names
constexpr int COMPARISON_ROUNDS = 9;

std::string tree;
int expected_tracks = 0;

// The path pattern variant: the artist from the album folder ("Artist - Album 1970"), the
// title from the name ("Artist - Title 12.mp3"), the group folder above them skipped.
constexpr const char* SCAN_PATTERN = "%skip%/%artist% - %skip%/%skip% - %title%";
int expected_pattern_tracks = 0;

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

void prepare_state(bool pattern) {
    clear_track_list();
    reset_app_state();
    app.search_format = SearchFormat{"", " - ", ".mp3", ARTIST_FIRST};
    if (pattern && !set_path_pattern(SCAN_PATTERN, app.search_format).empty()) std::exit(1);
    app.format_chosen = app.format_confirmed = app.sort_chosen = 1;
}

struct Timing {
    double wall = 0;
    double cpu = 0;  // user + system
};

double cpu_seconds(const struct rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The dialog answered as a user would: the folder, "y", "n", ENTER; it returns after the success
// line. The CPU time is the whole process's, read-ahead threads included. With `pattern` the
// format is SCAN_PATTERN instead of preset 2.
Timing timed_dialog_scan(const std::string& folder, bool pattern = false) {
    prepare_state(pattern);
    console_set_script(folder + "\ryn\r");
    struct rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    auto start = Clock::now();
    run_add_to_list_dialog();
    double elapsed = seconds_since(start);
    getrusage(RUSAGE_SELF, &after);
    int& expected = pattern ? expected_pattern_tracks : expected_tracks;
    if (console_script_underflows() != 0 || app.track_count == 0 ||
        (expected && app.track_count != expected)) {
        std::fprintf(stderr, "the scan of %s did not run as scripted\n", folder.c_str());
        std::exit(1);
    }
    expected = app.track_count;
    return {elapsed, cpu_seconds(after) - cpu_seconds(before)};
}

// Runs a command with its output to /dev/null; returns the time it took.
Timing timed_command(const std::vector<std::string>& words) {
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
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    double elapsed = seconds_since(start);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    return {elapsed, cpu_seconds(usage)};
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

std::vector<std::string> find_words(const std::string& folder) {
    return {"find", folder, "-iname", "*.mp3"};
}

std::vector<std::string> fd_words(const std::string& folder) {
    return {"fdfind", "-u", "-e", "mp3", ".", folder};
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
        state.SetIterationTime(timed_dialog_scan(tree).wall);
    state.counters["tracks"] = expected_tracks;
}
BENCHMARK(BM_ScanThroughDialog)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ScanWithPathPattern(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(timed_dialog_scan(tree, true).wall);
    state.counters["tracks"] = expected_pattern_tracks;
}
BENCHMARK(BM_ScanWithPathPattern)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FindIname(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(timed_command(find_words(tree)).wall);
}
BENCHMARK(BM_FindIname)->UseManualTime()->Unit(benchmark::kMillisecond);

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool drop_caches() {
    int fd = open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    sync();
    bool done = write(fd, "3\n", 2) == 2;
    close(fd);
    return done;
}

struct Runs {
    std::vector<double> wall, cpu, to_find, to_fd;
};

// The scan, find and fd over `folder` in `rounds` rounds, each round in a turned order so
// none of them always comes first; with `cold`, the caches are dropped before each run.
void compare(const char* title, const std::string& folder, int rounds, bool cold,
             const char* targets) {
    Runs scan, find, fd;
    auto run = [&](int which) {
        if (cold) drop_caches();
        Timing timing = which == 0   ? timed_dialog_scan(folder)
                        : which == 1 ? timed_command(find_words(folder))
                                     : timed_command(fd_words(folder));
        Runs& runs = which == 0 ? scan : which == 1 ? find : fd;
        runs.wall.push_back(timing.wall);
        runs.cpu.push_back(timing.cpu);
    };
    if (!cold) {
        run(0);  // warm the cache for all three
        scan = {};
    }
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 3; ++turn)
            run((round + turn) % 3);
        scan.to_find.push_back(scan.wall.back() / find.wall.back());
        scan.to_fd.push_back(scan.wall.back() / fd.wall.back());
    }
    std::printf("\n%s: %s, median of %d alternating rounds\n", title, folder.c_str(), rounds);
    std::printf("                                wall ms     cpu ms\n");
    const struct {
        const char* name;
        Runs& runs;
    } rows[] = {{"scan through the dialog", scan},
                {"find DIR -iname '*.mp3'", find},
                {"fdfind -u -e mp3 . DIR", fd}};
    for (const auto& row : rows)
        std::printf("  %-26s %10.1f %10.1f\n", row.name, median(row.runs.wall) * 1e3,
                    median(row.runs.cpu) * 1e3);
    std::printf("  scan / find %.2f, scan / fd %.2f, scan CPU / find CPU %.2f (%s)\n",
                median(scan.to_find), median(scan.to_fd), median(scan.cpu) / median(find.cpu),
                targets);
}

// The scan with the path pattern against the same scan with preset 2, alternating, on the
// warm local tree: the medians of the rounds' wall and CPU ratios.
void compare_pattern(int rounds) {
    std::vector<double> wall, cpu, preset_wall, pattern_wall;
    for (int round = 0; round < rounds; ++round) {
        bool pattern_first = round % 2 == 1;
        Timing first = timed_dialog_scan(tree, pattern_first);
        Timing second = timed_dialog_scan(tree, !pattern_first);
        const Timing& preset = pattern_first ? second : first;
        const Timing& pattern = pattern_first ? first : second;
        wall.push_back(pattern.wall / preset.wall);
        cpu.push_back(pattern.cpu / preset.cpu);
        preset_wall.push_back(preset.wall);
        pattern_wall.push_back(pattern.wall);
    }
    std::printf(
        "\npath pattern \"%s\" (%d tracks) against preset 2, local disk, warm cache, "
        "median of %d alternating rounds\n",
        SCAN_PATTERN, expected_pattern_tracks, rounds);
    std::printf(
        "  preset %.1f ms, pattern %.1f ms; pattern / preset: wall %.2f, CPU %.2f "
        "(target: at most 1.2)\n",
        median(preset_wall) * 1e3, median(pattern_wall) * 1e3, median(wall), median(cpu));
}

// "0.5=/mnt/a 2=/mnt/b": the delay in milliseconds and the mount point of each delaying
// file system.
std::vector<std::pair<std::string, std::string>> delaying_mounts() {
    std::vector<std::pair<std::string, std::string>> mounts;
    const char* given = std::getenv("MELODEX_BENCH_MOUNTS");
    std::istringstream words(given ? given : "");
    std::string word;
    while (words >> word) {
        size_t equals = word.find('=');
        if (equals != std::string::npos)
            mounts.emplace_back(word.substr(0, equals), word.substr(equals + 1));
    }
    return mounts;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);  // each comparison shows as it is done
    if (const char* threads = std::getenv("MELODEX_BENCH_THREADS"))
        read_ahead_threads = std::atoi(threads);
    if (argc == 2 && std::string(argv[1]).rfind("--generate-tree=", 0) == 0) {
        generate_tree(std::string(argv[1]).substr(16));
        return 0;
    }
    if (const char* once = std::getenv("MELODEX_BENCH_SCAN_ONCE")) {
        tree = once;
        start_screen();
        timed_dialog_scan(tree);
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
    auto mounts = delaying_mounts();

    start_screen();
    timed_dialog_scan(tree);  // warm the cache
    benchmark::RunSpecifiedBenchmarks();

    std::printf("\nfolder scan, %d tracks listed, %d read-ahead threads\n", expected_tracks,
                read_ahead_threads);
    timed_dialog_scan(tree, true);
    compare_pattern(COMPARISON_ROUNDS);
    compare("local disk, warm cache", tree, COMPARISON_ROUNDS, false,
            "targets: scan / find at most 1.0 (1.5 without read-ahead), scan / fd at most 1.0, "
            "CPU at most 2.0");
    if (geteuid() == 0 && drop_caches()) {
        compare("local disk, cold cache", tree, 5, true, "target: scan / fd at most 1.0");
    } else {
        std::printf("\nlocal disk, cold cache: skipped (dropping the caches needs root)\n");
    }
    for (const auto& [delay, mount] : mounts) {
        std::string title = "delaying file system, " + delay + " ms a directory operation";
        compare(title.c_str(), mount, 5, false,
                "targets: scan / find at most 0.25, scan / fd below 1.0");
    }

    std::printf("\npeak memory: scan %.1f MB, find %.1f MB\n", scan_peak_mb(),
                peak_mb(find_words(tree)));

    if (!keep_tree) {
        std::string top = tree.substr(0, tree.rfind('/'));
        timed_command({"rm", "-rf", top});
    }
    benchmark::Shutdown();
    return 0;
}
