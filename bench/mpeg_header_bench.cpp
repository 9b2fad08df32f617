// The MPEG reader on the files that take it longest: ten minutes of VBR frames without a
// header (every frame is walked), a 5 GiB sparse file holding one frame header (the searches
// stop at their reach), and a 5 GiB file whose first 72 MB are frames (the walk stops at
// its reach, the last MiB is walked and the middle estimated). The files are made once in
// the system's temporary folder and read warm from the page cache. Run:
//   cmake -S . -B build-bench -DMELODEX_BENCH=ON -DMELODEX_TESTS=OFF
//   cmake --build build-bench -j6 && ./build-bench/bench/mpeg_header_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "media/mpeg_header.h"

namespace {

// MPEG-1 Layer III, 44.1 kHz, joint stereo: bit-rate indices 9 to 13 are 128 to 256 kbit/s.
constexpr int FIRST_INDEX = 9;
constexpr int INDICES = 5;
constexpr int KBITS[INDICES] = {128, 160, 192, 224, 256};
constexpr uint64_t FIVE_GIB = 5ull << 30;

std::string temporary_path(const char* name) {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/" + name + "-" +
           std::to_string(getpid());
}

// Frames of varying bit rate filled with noise, as an encoder without a Xing header writes
// them, `seconds` long.
std::vector<unsigned char> vbr_frames(unsigned seconds) {
    std::vector<unsigned char> bytes;
    std::mt19937 random(16);
    uint64_t frames = uint64_t(seconds) * 44100 / 1152;
    for (uint64_t i = 0; i < frames; ++i) {
        int rate = int(random() % INDICES);
        size_t length = size_t(144000 * KBITS[rate] / 44100);
        size_t start = bytes.size();
        bytes.resize(start + length);
        for (size_t j = 4; j < length; ++j)
            bytes[start + j] = static_cast<unsigned char>(random());
        bytes[start] = 0xFF;
        bytes[start + 1] = 0xFB;
        bytes[start + 2] = static_cast<unsigned char>((FIRST_INDEX + rate) << 4);
        bytes[start + 3] = 0x64;
    }
    return bytes;
}

// A file at `path` holding `bytes` at its start, `length` long (sparse past the bytes).
void make_file(const std::string& path, const std::vector<unsigned char>& bytes, uint64_t length) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool made = fd >= 0 && write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) &&
                (length <= bytes.size() || ftruncate(fd, off_t(length)) == 0);
    if (fd >= 0) close(fd);
    if (!made) std::abort();
}

void read_file(benchmark::State& state, const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    MpegInfo info;
    for (auto _ : state) {
        if (read_mpeg_header(info, fd) != 1) state.SkipWithError("no frame found");
        benchmark::DoNotOptimize(info.frame_count);
    }
    close(fd);
    unlink(path.c_str());
    state.counters["frames"] = info.frame_count;
    state.counters["seconds"] = double(info.milliseconds) / 1000;
    state.counters["kbit_s"] = info.bit_rate;
}

void BM_TenMinutesOfVbrWithoutHeader(benchmark::State& state) {
    std::string path = temporary_path("melodex-vbr");
    std::vector<unsigned char> bytes = vbr_frames(600);
    make_file(path, bytes, bytes.size());
    state.counters["MB"] = double(bytes.size()) / 1e6;
    read_file(state, path);
}
BENCHMARK(BM_TenMinutesOfVbrWithoutHeader)->Unit(benchmark::kMillisecond);

void BM_SparseFiveGiBWithOneHeader(benchmark::State& state) {
    std::string path = temporary_path("melodex-sparse");
    make_file(path, {0xFF, 0xFB, 0x90, 0x64}, FIVE_GIB);
    read_file(state, path);
}
BENCHMARK(BM_SparseFiveGiBWithOneHeader)->Unit(benchmark::kMillisecond);

void BM_FiveGiBWhoseFirst72MBAreFrames(benchmark::State& state) {
    std::string path = temporary_path("melodex-long");
    std::vector<unsigned char> bytes = vbr_frames(600);
    std::vector<unsigned char> start;
    while (start.size() < (64u << 20))
        start.insert(start.end(), bytes.begin(), bytes.end());
    make_file(path, start, FIVE_GIB);
    read_file(state, path);
}
BENCHMARK(BM_FiveGiBWhoseFirst72MBAreFrames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
