// The three writers on a list of 1,000,000 tracks, each against writing the same bytes with
// one buffered stream. Each iteration times the writer and then the plain stream side by side;
// the counter "ratio" is writer time over stream time (target: at most 2).

#include <benchmark/benchmark.h>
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

namespace {

constexpr int TRACKS = 1000000;

std::vector<std::string> texts;
std::vector<TrackNode> nodes;
std::string folder;

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
}

// Realistic names in title order: every first letter, some digits and a few UTF-8 names.
void build_list() {
    if (!nodes.empty()) return;
    static const char* const words[] = {"Love", "Night", "Summer", "Blue", "Dance", "Heart",
                                        "River", "Fire", "Dream", "Road", "Caf\xC3\xA9", "Rain"};
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(TRACKS);
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < TRACKS; ++i) {
        std::string title;
        unsigned first = next() % 30;
        title += first < 26 ? static_cast<char>('A' + first) : static_cast<char>('0' + first % 10);
        title += std::string(words[next() % 12]) + " " + words[next() % 12] + " " +
                 std::to_string(i);
        std::string artist = std::string("The ") + words[next() % 12] + " Band " +
                             std::to_string(next() % 5000);
        pairs.emplace_back(std::move(title), std::move(artist));
    }
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return lower(a.first) < lower(b.first);
    });
    texts.reserve(2 * TRACKS);
    nodes.resize(TRACKS);
    for (int i = 0; i < TRACKS; ++i) {
        texts.push_back(pairs[i].first);
        texts.push_back(pairs[i].second);
    }
    for (int i = 0; i < TRACKS; ++i) {
        nodes[i] = TrackNode{texts[2 * i].data(), texts[2 * i + 1].data(),
                             i + 1 < TRACKS ? &nodes[i + 1] : nullptr};
    }
    app.track_head = &nodes[0];
    app.track_count = TRACKS;
    app.sort_method = SORT_BY_TITLE;
    app.txt_layout = TITLE_FIRST;
    std::string pattern = (std::filesystem::temp_directory_path() / "melodex-bench-XXXXXX");
    folder = mkdtemp(pattern.data()) ? pattern : ".";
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

template <typename Writer>
void compare_with_stream(benchmark::State& state, const char* name, Writer writer) {
    build_list();
    const std::string path = folder + "/" + name;
    const std::string baseline_path = folder + "/baseline-" + name;
    writer(path);
    const std::string bytes = read_whole(path);
    double writer_seconds = 0;
    double stream_seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        writer(path);
        auto middle = std::chrono::steady_clock::now();
        write_with_one_stream(baseline_path, bytes);
        auto end = std::chrono::steady_clock::now();
        double writer_time = std::chrono::duration<double>(middle - start).count();
        writer_seconds += writer_time;
        stream_seconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(writer_time);
    }
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.counters["stream_ms"] = 1000 * stream_seconds / static_cast<double>(state.iterations());
    state.counters["ratio"] = writer_seconds / stream_seconds;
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
    compare_with_stream(state, "list.dat",
                        [](const std::string& path) { write_dat_file(path); });
}

}  // namespace

BENCHMARK(BM_TxtReport)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlReport)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatFile)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    app.track_head = nullptr;  // the nodes belong to this program, not to the list
    std::filesystem::remove(folder);
    return 0;
}
