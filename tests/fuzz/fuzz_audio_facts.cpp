// Arbitrary bytes as a file of each audio ending: the first byte picks the ending, the rest
// is the file. The reader must give facts that make sense or none, the same twice, and never
// crash, hang or read past the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "checks.h"
#include "media/audio_facts.h"

namespace {

constexpr const char* NAMES[] = {"a.flac", "a.ogg", "a.oga", "a.opus", "a.m4a", "a.m4b",
                                 "a.wma",  "a.wav", "a.aif", "a.aiff", "a.ape", "a.wv",
                                 "a.mpc",  "a.mp3", "a.mp2", "a.bin"};
constexpr size_t NAME_COUNT = sizeof NAMES / sizeof NAMES[0];

int memory_file() {
    static int fd = memfd_create("melodex-fuzz-audio", MFD_CLOEXEC);
    if (fd < 0) fuzz_fault("memfd_create failed");
    return fd;
}

bool same_facts(const AudioFacts& a, const AudioFacts& b) {
    return a.format == b.format && a.bit_rate == b.bit_rate && a.sampling_rate == b.sampling_rate &&
           a.channels == b.channels && a.bits_per_sample == b.bits_per_sample &&
           a.milliseconds == b.milliseconds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* name = NAMES[data[0] % NAME_COUNT];
    int fd = memory_file();
    if (ftruncate(fd, 0) != 0) fuzz_fault("ftruncate failed");
    if (size > 1 && pwrite(fd, data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1))
        fuzz_fault("pwrite failed");
    AudioFacts facts;
    if (read_audio_facts(fd, name, size - 1, facts) != READ_DONE) fuzz_fault("not READ_DONE");
    if (facts.format >= AUDIO_FORMAT_COUNT) fuzz_fault("format out of range");
    if (facts.format != FORMAT_NONE) {
        if (facts.sampling_rate == 0 || facts.channels == 0)
            fuzz_fault(std::string("facts without a rate or channels for ") + name);
        if (facts.bit_rate < 0) fuzz_fault("a negative bit rate");
    }
    AudioFacts again;
    read_audio_facts(fd, name, size - 1, again);
    if (!same_facts(facts, again)) fuzz_fault("a second reading differs");
    return 0;
}
