// add_track against std::sort of the same pairs with the same comparison, and the peak
// memory of a list of 1,000,000 tracks. Run:
//   cmake -S . -B build-bench -DMELODEX_BENCH=ON -DMELODEX_TESTS=OFF
//   cmake --build build-bench -j6 && ./build-bench/bench/track_list_bench
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "melodex.h"
#include "tracks/track_index.h"
#include "tracks/track_list.h"

namespace {

constexpr size_t TRACKS = 1000000;

const char* const WORDS[] = {
    "Love",     "Rain",      "Morning",   "Night",    "Heart",   "Fire",    "Dream",   "Blue",
    "River",    "Summer",    "Winter",    "Song",     "Light",   "Dance",   "Road",    "Home",
    "Sky",      "Star",      "Moon",      "Sun",      "Time",    "World",   "Girl",    "Boy",
    "Baby",     "Angel",     "Devil",     "Heaven",   "Rock",    "Roll",    "Street",  "City",
    "Train",    "Ocean",     "Wind",      "Storm",    "Shadow",  "Silver",  "Golden",  "Black",
    "White",    "Red",       "Green",     "Wild",     "Crazy",   "Sweet",   "Lonely",  "Broken",
    "Forever",  "Tonight",   "Yesterday", "Tomorrow", "Again",   "Away",    "Back",    "Down",
    "Up",       "In",        "Out",       "My",       "Your",    "Our",     "The",     "A",
    "Of",       "To",        "For",       "With",     "Without", "Over",    "Under",   "Little",
    "Big",      "Last",      "First",     "Lost",     "Found",   "Free",    "High",    "Low",
    "Cold",     "Hot",       "Slow",      "Fast",     "Young",   "Old",     "New",     "Long",
    "Goodbye",  "Hello",     "Remember",  "Believe",  "Falling", "Running", "Waiting", "Dancing",
    "Dreaming", "Calling",   "Burning",   "Shining",  "Crying",  "Flying",  "Walking", "Talking",
    "Mountain", "Valley",    "Garden",    "Window",   "Mirror",  "Paper",   "Stone",   "Glass",
    "Thunder",  "Lightning", "Highway",   "Midnight", "Sunrise", "Sunset",  "Desert",  "Island",
    "Memory",   "Promise",   "Secret",    "Story",    "Letter",  "Radio",   "Guitar",  "Piano",
    "Blues",    "Soul",      "Jazz",      "Boogie",   "Groove",  "Rhythm",  "Melody",  "Echo",
    "Part",     "Live",      "Remix",     "Edit",     "Version", "Reprise", "Intro",   "Outro",
};
const char* const FIRST_NAMES[] = {
    "John",  "Paul",  "Mary",   "Anna",  "David", "Sarah", "Mike",  "Laura", "Peter", "Emma",
    "James", "Linda", "Robert", "Susan", "Tom",   "Julia", "Frank", "Nina",  "Chris", "Kate",
    "Bob",   "Alice", "Sam",    "Grace", "Jack",  "Ella",  "Leo",   "Ruby",  "Max",   "Ivy",
};
const char* const SURNAMES[] = {
    "Smith",    "Brown",  "Miller",  "Davis", "Wilson", "Moore",  "Taylor",
    "Anderson", "Thomas", "Jackson", "White", "Harris", "Martin", "Garcia",
    "Clark",    "Lewis",  "Walker",  "Young", "King",   "Wright", "Hill",
    "Scott",    "Green",  "Adams",   "Baker", "Nelson", "Carter", "Turner",
};
const char* const BAND_WORDS[] = {
    "Lanterns", "Rovers",  "Wolves", "Stones",    "Ramblers", "Drifters",   "Echoes", "Tigers",
    "Sparrows", "Pilots",  "Saints", "Strangers", "Kings",    "Shadows",    "Comets", "Riders",
    "Brothers", "Sisters", "Hearts", "Dreamers",  "Seekers",  "Travellers", "Ghosts", "Lions",
};

template <size_t N>
const char* pick(const char* const (&words)[N], uint64_t& state) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return words[(state >> 33) % N];
}

// Track `index` of the generated collection: one of 60,000 artists (index % 60000) and a
// title of one to four words chosen at random, then one more word that differs between the
// tracks of one artist. So every index gives a different pair: equal titles end in the same
// word, and an artist's tracks all end in different words.
constexpr size_t ARTISTS = 60000;

std::string artist_for(size_t a) {
    // Three kinds of name; within a kind the words spell `a` in mixed radix, so no two
    // artists share a name.
    size_t rest = a / 3;
    std::string artist;
    switch (a % 3) {
        case 0:
            artist.append("The ").append(WORDS[rest % std::size(WORDS)]);
            rest /= std::size(WORDS);
            artist.append(" ").append(BAND_WORDS[rest % std::size(BAND_WORDS)]);
            rest /= std::size(BAND_WORDS);
            break;
        case 1:
            artist.append(FIRST_NAMES[rest % std::size(FIRST_NAMES)]);
            rest /= std::size(FIRST_NAMES);
            artist.append(" ").append(SURNAMES[rest % std::size(SURNAMES)]);
            rest /= std::size(SURNAMES);
            if (rest > 0) artist.append(" & The ").append(BAND_WORDS[rest % std::size(BAND_WORDS)]);
            rest /= std::size(BAND_WORDS);
            break;
        default:
            artist.append(BAND_WORDS[rest % std::size(BAND_WORDS)]);
            rest /= std::size(BAND_WORDS);
            artist.append(" Of ").append(WORDS[rest % std::size(WORDS)]);
            rest /= std::size(WORDS);
            break;
    }
    if (rest > 0) artist.append(" ").append(std::to_string(rest + 1));
    return artist;
}

std::pair<std::string, std::string> pair_for_index(size_t index) {
    uint64_t state = index * 0x9E3779B97F4A7C15ull + 1;
    size_t a = index % ARTISTS;
    size_t t = index / ARTISTS;
    std::string title;
    int words = 1 + static_cast<int>((state >> 40) % 4);
    for (int i = 0; i < words; ++i)
        title.append(pick(WORDS, state)).append(" ");
    title.append(WORDS[(t + a * 7) % std::size(WORDS)]);
    return {title, artist_for(a)};
}

// Names from every language for a third of the collection: an accent in NFC or NFD, a letter
// without a decomposition, CJK, Hangul or an emoji, each only added to the ASCII name, so every
// pair stays distinct.
std::string decorated(std::string text, size_t kind) {
    auto first_of = [&text](const char* letters) {
        size_t at = text.find_first_of(letters);
        return at == std::string::npos ? size_t{0} : at;
    };
    switch (kind % 7) {
        case 0:  // e, a or o with an acute accent, composed
            if (size_t at = first_of("eao"); text[at] == 'e' || text[at] == 'a' || text[at] == 'o')
                return text.replace(at, 1,
                                    text[at] == 'e'   ? "\xC3\xA9"
                                    : text[at] == 'a' ? "\xC3\xA1"
                                                      : "\xC3\xB3");
            return "\xC3\x89" + text;
        case 1:  // the same, decomposed as macOS writes it
            if (size_t at = first_of("eao"); text[at] == 'e' || text[at] == 'a' || text[at] == 'o')
                return text.insert(at + 1, "\xCC\x81");
            return "E\xCC\x81" + text;
        case 2:
            return "\xE5\x9D\x82\xE6\x9C\xAC " + text;  // CJK
        case 3:
            return text + " \xF0\x9F\x8E\xB5";  // an emoji
        case 4:
            return "\xC3\x98" + text;  // a letter without a decomposition
        case 5:
            return "\xEC\x84\x9C\xEC\x9A\xB8 " + text;  // Hangul
        default:
            return "\xC3\x9C"
                   "ber " +
                   text;
    }
}

bool mixed_names = false;  // the collection's third of names from every language

std::pair<std::string, std::string> collection_pair(size_t index) {
    auto pair = pair_for_index(index);
    if (!mixed_names || index % 3 != 0) return pair;
    // index % 3 is the artist's % 3 (ARTISTS is a multiple of 3): an artist is decorated in
    // every track or in none.
    size_t a = index % ARTISTS;
    return {decorated(pair.first, index / 3), decorated(pair.second, a / 3)};
}

// Visits every index below TRACKS once, in a scrambled order (i * step mod TRACKS with a step
// coprime to TRACKS), as a folder scan would deliver the names.
size_t scrambled(size_t i) {
    return i * 738083 % TRACKS;
}

struct PairView {
    std::string_view title;
    std::string_view artist;
};

struct Collection {
    std::string bytes;  // every text, back to back
    std::vector<PairView> pairs;
};

Collection build_collection() {
    Collection c;
    std::vector<std::pair<size_t, size_t>> spans;  // offset of the title, of the artist
    for (size_t i = 0; i < TRACKS; ++i) {
        auto [title, artist] = collection_pair(scrambled(i));
        spans.emplace_back(c.bytes.size(), 0);
        c.bytes += title;
        c.bytes += '\0';
        spans.back().second = c.bytes.size();
        c.bytes += artist;
        c.bytes += '\0';
    }
    for (auto [title, artist] : spans)
        c.pairs.push_back(PairView{c.bytes.data() + title, c.bytes.data() + artist});
    return c;
}

// The plain collection, or with a third of its names from every language.
const Collection& collection(bool mixed = false) {
    static Collection built[2];
    static bool ready[2] = {false, false};
    if (!ready[mixed]) {
        mixed_names = mixed;
        built[mixed] = build_collection();
        mixed_names = false;
        ready[mixed] = true;
    }
    return built[mixed];
}

// The list's own order; each text ends in a NUL in the collection's bytes.
bool key_less(const PairView& a, const PairView& b, SortMethod method) {
    bool by_title = method == SORT_BY_TITLE;
    const std::string_view& a1 = by_title ? a.title : a.artist;
    const std::string_view& b1 = by_title ? b.title : b.artist;
    const std::string_view& a2 = by_title ? a.artist : a.title;
    const std::string_view& b2 = by_title ? b.artist : b.title;
    return compare_tracks(a1.data(), a2.data(), b1.data(), b2.data()) < 0;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double last_ratio[2][2] = {{0, 0}, {0, 0}};  // [mixed][method]

// Each iteration sorts the pairs with std::sort and then builds the list from them, side
// by side; the reported time is add_track's, the counters give both and their ratio.
void BM_AddTrackVersusSort(benchmark::State& state) {
    const auto method = static_cast<SortMethod>(state.range(0));
    const bool mixed = state.range(1) != 0;
    const Collection& c = collection(mixed);
    double sort_total = 0, add_total = 0;
    for (auto _ : state) {
        std::vector<PairView> copy = c.pairs;
        auto start = std::chrono::steady_clock::now();
        std::sort(copy.begin(), copy.end(), [method](const PairView& a, const PairView& b) {
            return key_less(a, b, method);
        });
        double sort_seconds = seconds_since(start);
        benchmark::DoNotOptimize(copy.data());

        reset_app_state();
        app.sort_method = method;
        start = std::chrono::steady_clock::now();
        for (const PairView& pair : c.pairs)
            add_track(pair.title, pair.artist);
        double add_seconds = seconds_since(start);
        if (app.track_count != static_cast<int32_t>(TRACKS)) state.SkipWithError("pairs lost");
        state.SetIterationTime(add_seconds);
        sort_total += sort_seconds;
        add_total += add_seconds;
    }
    state.counters["sort_s"] =
        benchmark::Counter(sort_total / static_cast<double>(state.iterations()));
    state.counters["add_s"] =
        benchmark::Counter(add_total / static_cast<double>(state.iterations()));
    state.counters["ratio"] = benchmark::Counter(add_total / sort_total);
    last_ratio[mixed][method] = add_total / sort_total;
    reset_app_state();
}
BENCHMARK(BM_AddTrackVersusSort)
    ->ArgNames({"by_artist", "mixed"})
    ->Args({SORT_BY_TITLE, 0})
    ->Args({SORT_BY_ARTIST, 0})
    ->Args({SORT_BY_TITLE, 1})
    ->Args({SORT_BY_ARTIST, 1})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A saved list read back: the pairs arrive in list order.
void BM_AddTrackInListOrder(benchmark::State& state) {
    const Collection& c = collection();
    std::vector<PairView> sorted = c.pairs;
    std::sort(sorted.begin(), sorted.end(),
              [](const PairView& a, const PairView& b) { return key_less(a, b, SORT_BY_TITLE); });
    for (auto _ : state) {
        state.PauseTiming();
        reset_app_state();
        state.ResumeTiming();
        for (const PairView& pair : sorted)
            add_track(pair.title, pair.artist);
    }
    reset_app_state();
}
BENCHMARK(BM_AddTrackInListOrder)->Iterations(3)->Unit(benchmark::kMillisecond);

// The underscore conversion of a whole list, with its re-sort.
void BM_ConvertListUnderscores(benchmark::State& state) {
    const Collection& c = collection();
    for (auto _ : state) {
        state.PauseTiming();
        reset_app_state();
        for (const PairView& pair : c.pairs) {
            std::string title(pair.title);
            std::replace(title.begin(), title.end(), ' ', '_');
            add_track(title, pair.artist);
        }
        state.ResumeTiming();
        convert_list_underscores();
    }
    reset_app_state();
}
BENCHMARK(BM_ConvertListUnderscores)->Iterations(3)->Unit(benchmark::kMillisecond);

// A list filled in scan order moved into list order, as the folder dialog does once its scan
// is done.
void BM_PackTrackList(benchmark::State& state) {
    const Collection& c = collection();
    for (auto _ : state) {
        state.PauseTiming();
        reset_app_state();
        for (const PairView& pair : c.pairs)
            add_track(pair.title, pair.artist);
        state.ResumeTiming();
        pack_track_list();
    }
    reset_app_state();
}
BENCHMARK(BM_PackTrackList)->Iterations(3)->Unit(benchmark::kMillisecond);

long peak_kilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

struct PeakFigures {
    long before_kb = -1;  // the process before the list
    long after_kb = -1;   // with 1,000,000 tracks
    long packed_kb = -1;  // and after pack_track_list, as the scan dialog ends
    double bytes_per_track = 0;
};

// Builds the list in a child process that holds nothing else: the pairs are made one at a
// time, as a folder scan hands them over, so the peak is the program's and its list's.
PeakFigures measure_peak_memory(bool mixed) {
    int channel[2];
    PeakFigures figures;
    if (pipe(channel) != 0) return figures;
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        mixed_names = mixed;
        PeakFigures measured;
        measured.before_kb = peak_kilobytes();
        for (size_t i = 0; i < TRACKS; ++i) {
            auto [title, artist] = collection_pair(scrambled(i));
            add_track(title, artist);
        }
        measured.after_kb = app.track_count == static_cast<int32_t>(TRACKS) ? peak_kilobytes() : -1;
        measured.bytes_per_track =
            static_cast<double>(measured.after_kb - measured.before_kb) * 1024.0 / TRACKS;
        pack_track_list();
        measured.packed_kb = peak_kilobytes();
        [[maybe_unused]] ssize_t written = write(channel[1], &measured, sizeof measured);
        _exit(0);
    }
    close(channel[1]);
    if (read(channel[0], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures))
        figures = PeakFigures{};
    close(channel[0]);
    waitpid(child, nullptr, 0);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    PeakFigures peak[2] = {measure_peak_memory(false), measure_peak_memory(true)};
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int mixed = 0; mixed < 2; ++mixed) {
        const char* names = mixed ? "a third from every language" : "ASCII";
        std::printf(
            "\nadd_track of %zu distinct pairs (%s) / std::sort of the same pairs: %.2fx by "
            "title, %.2fx by artist (target: at most 3x)\n",
            TRACKS, names, last_ratio[mixed][SORT_BY_TITLE], last_ratio[mixed][SORT_BY_ARTIST]);
        std::printf(
            "peak memory with %zu tracks (%s): %.1f MB (%.1f MB before the list, %.0f bytes per "
            "track), %.1f MB with the list packed as a scan ends (target: under 200 MB)\n",
            TRACKS, names, static_cast<double>(peak[mixed].after_kb) / 1024.0,
            static_cast<double>(peak[mixed].before_kb) / 1024.0, peak[mixed].bytes_per_track,
            static_cast<double>(peak[mixed].packed_kb) / 1024.0);
    }
    return 0;
}
