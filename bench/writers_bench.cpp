// The three writers on a list of 1,000,000 tracks, each against writing the same bytes with
// one buffered stream (fopen, one fwrite, fclose) to a file in the same folder. Each round
// times the writer and the stream side by side, in alternating order; the counter "ratio" is
// the median of the rounds' writer time over stream time (target: at most 2).
//
// Both sides meet the same file system in the same state. With the argument new_file=1 each
// writes a file that does not exist, the old one removed before the round; with new_file=0
// each writes over its own file of the previous round, the same bytes: the writer's rename
// then frees the old file, as the stream's truncation frees its own. Before each round the
// folder's file system is synced, so neither side waits for the other's data to reach the
// disk, and neither frees a file whose writing to the disk is still under way.
//
// The list is built through add_track. With scan_order=0 its names are added in list order,
// as reading a .dat file adds them; with scan_order=1 in the order they were made up, as a
// folder scan meets them, and then packed into list order as the folder dialog packs it.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "melodex.h"
#include "output/dat_file.h"
#include "output/html_report.h"
#include "output/safe_file.h"
#include "output/txt_report.h"
#include "tracks/track_index.h"
#include "tracks/track_list.h"

namespace {

constexpr int TRACKS = 1000000;
constexpr int ROUNDS = 9;

std::string folder;

// How the list was filled. Read from a .dat file, a list is added to in its own order, so its
// nodes and texts follow each other in memory; scanned from folders, the names come in the
// order of the folders, each next node lies anywhere until the list is packed.
enum ListOrder { IN_LIST_ORDER = 0, IN_SCAN_ORDER = 1 };

// Realistic names, added through add_track under title order: every first letter, some digits
// and a few UTF-8 names.
void build_list(int order) {
    static int built = -1;
    if (built == order) return;
    built = order;
    clear_track_list();
    static const char* const words[] = {"Love",  "Night", "Summer", "Blue", "Dance",       "Heart",
                                        "River", "Fire",  "Dream",  "Road", "Caf\xC3\xA9", "Rain"};
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(TRACKS);
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < TRACKS; ++i) {
        std::string title;
        unsigned first = next() % 30;
        title += first < 26 ? static_cast<char>('A' + first) : static_cast<char>('0' + first % 10);
        title +=
            std::string(words[next() % 12]) + " " + words[next() % 12] + " " + std::to_string(i);
        std::string artist =
            std::string("The ") + words[next() % 12] + " Band " + std::to_string(next() % 5000);
        pairs.emplace_back(std::move(title), std::move(artist));
    }
    if (order == IN_LIST_ORDER) {
        std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
            return compare_tracks(a.first.c_str(), a.second.c_str(), b.first.c_str(),
                                  b.second.c_str()) < 0;
        });
    }
    app.sort_method = SORT_BY_TITLE;
    app.txt_layout = TITLE_FIRST;
    for (const auto& [title, artist] : pairs)
        add_track(title, artist);
    pack_track_list();  // as the folder dialog does once its scan is done
    if (folder.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "melodex-bench-XXXXXX");
        folder = mkdtemp(pattern.data()) ? pattern : ".";
    }
}

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_with_one_stream(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Every file of the folder's file system on the disk, and the kernel's writing done.
void settle_disk() {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        syncfs(fd);
        close(fd);
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Writer>
void compare_with_stream(benchmark::State& state, const char* name, Writer writer) {
    build_list(static_cast<int>(state.range(1)));
    const bool new_file = state.range(0) != 0;
    const std::string path = folder + "/" + name;
    const std::string baseline_path = folder + "/baseline-" + name;
    writer(path);
    const std::string bytes = read_whole(path);
    write_with_one_stream(baseline_path, bytes);
    auto seconds_since = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    auto time_writer = [&] {
        auto start = std::chrono::steady_clock::now();
        writer(path);
        return seconds_since(start);
    };
    auto time_stream = [&] {
        auto start = std::chrono::steady_clock::now();
        write_with_one_stream(baseline_path, bytes);
        return seconds_since(start);
    };
    std::vector<double> writer_times;
    std::vector<double> stream_times;
    std::vector<double> ratios;
    bool writer_first = true;
    for (auto _ : state) {
        if (new_file) {
            std::filesystem::remove(path);
            std::filesystem::remove(baseline_path);
        }
        settle_disk();
        double writer_time;
        double stream_time;
        if (writer_first) {
            writer_time = time_writer();
            stream_time = time_stream();
        } else {
            stream_time = time_stream();
            writer_time = time_writer();
        }
        writer_first = !writer_first;
        writer_times.push_back(writer_time);
        stream_times.push_back(stream_time);
        ratios.push_back(writer_time / stream_time);
        state.SetIterationTime(writer_time);
    }
    if (read_whole(path) != bytes) state.SkipWithError("the writer's file changed");
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.counters["writer_ms"] = 1000 * median(writer_times);
    state.counters["stream_ms"] = 1000 * median(stream_times);
    state.counters["ratio"] = median(ratios);
    std::filesystem::remove(path);
    std::filesystem::remove(baseline_path);
}

void BM_TxtReport(benchmark::State& state) {
    compare_with_stream(state, "report.txt", [](const std::string& path) {
        OutputFile out;
        open_output_file(out, path);
        write_txt_report(out);
        close_output_file(out);
    });
}

void BM_HtmlReport(benchmark::State& state) {
    compare_with_stream(state, "page.html", [](const std::string& path) {
        OutputFile out;
        open_output_file(out, path);
        write_html_report(out);
        close_output_file(out);
    });
}

void BM_DatFile(benchmark::State& state) {
    compare_with_stream(state, "list.dat", [](const std::string& path) { write_dat_file(path); });
}

void rounds_and_cases(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"new_file", "scan_order"});
    for (int order : {IN_LIST_ORDER, IN_SCAN_ORDER})
        bench->Args({1, order})->Args({0, order});
    bench->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_TxtReport)->Apply(rounds_and_cases);
BENCHMARK(BM_HtmlReport)->Apply(rounds_and_cases);
BENCHMARK(BM_DatFile)->Apply(rounds_and_cases);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    clear_track_list();
    std::filesystem::remove(folder);
    return 0;
}
