// TAB completion in a folder of 100,000 entries: one TAB reads the folder once, sorts the
// matching names and puts in their common beginning. Against `ls -f` piped into `sort`, the
// shell's way of listing the same folder in order.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/path_completion.h"

namespace {

constexpr int ENTRIES = 100000;
std::string folder;

void make_folder() {
    char pattern[] = "/tmp/melodex-complete-bench-XXXXXX";
    if (!mkdtemp(pattern)) std::exit(1);
    folder = pattern;
    for (int i = 0; i < ENTRIES; ++i) {
        std::string name = folder + "/Track " + std::to_string(i * 7919 % ENTRIES) + ".mp3";
        if (i % 100 == 0) name = folder + "/Album " + std::to_string(i);
        int fd = i % 100 == 0 ? mkdir(name.c_str(), 0755)
                              : open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) std::exit(1);
        if (i % 100 != 0) close(fd);
    }
}

// Every entry matches: the most a TAB can have to sort.
void BM_TabOnAnEmptyName(benchmark::State& state) {
    for (auto _ : state) {
        std::string line = folder + "/";
        size_t cursor = line.size();
        CompletionRun run;
        complete_path(line, cursor, run, static_cast<PathCompletion>(state.range(0)), false);
        benchmark::DoNotOptimize(run.matches.data());
    }
}
BENCHMARK(BM_TabOnAnEmptyName)
    ->Arg(COMPLETE_FILES)
    ->Arg(COMPLETE_FOLDERS)
    ->Unit(benchmark::kMillisecond);

void BM_TabOnAPrefix(benchmark::State& state) {
    for (auto _ : state) {
        std::string line = folder + "/Track 99";
        size_t cursor = line.size();
        CompletionRun run;
        complete_path(line, cursor, run, COMPLETE_FILES, false);
        benchmark::DoNotOptimize(line.data());
    }
}
BENCHMARK(BM_TabOnAPrefix)->Unit(benchmark::kMillisecond);

void BM_LsSort(benchmark::State& state) {
    std::string command = "ls -f '" + folder + "' | LC_ALL=C sort > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("ls | sort failed");
}
BENCHMARK(BM_LsSort)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    make_folder();
    benchmark::RunSpecifiedBenchmarks();
    std::system(("rm -rf '" + folder + "'").c_str());
    return 0;
}
