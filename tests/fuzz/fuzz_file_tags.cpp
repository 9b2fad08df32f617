// The tag reader on arbitrary bytes, as a file of each audio type (the first byte picks the
// name's ending, which tells TagLib the type; the rest is the file, in a memory file). Each
// call returns, and its texts are trimmed and the same on a second call.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "checks.h"
#include "media/file_tags.h"

namespace {

constexpr const char* NAMES[] = {"a.mp3",  "a.mp2", "a.flac", "a.ogg", "a.oga",
                                 "a.opus", "a.m4a", "a.wma",  "a.wav", "a.aiff",
                                 "a.ape",  "a.wv",  "a.mpc",  "a.MP3", "a"};

int memory_file() {
    static int fd = memfd_create("melodex-fuzz-tags", MFD_CLOEXEC);
    if (fd < 0) fuzz_fault("memfd_create failed");
    return fd;
}

void check_trimmed(const std::string& text, const char* what) {
    if (text.empty()) return;
    for (unsigned char end :
         {static_cast<unsigned char>(text.front()), static_cast<unsigned char>(text.back())})
        if (end == '\0' || end == ' ' || (end >= '\t' && end <= '\r'))
            fuzz_fault(std::string(what) + " is not trimmed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* name = NAMES[data[0] % (sizeof NAMES / sizeof NAMES[0])];
    int fd = memory_file();
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1))
        fuzz_fault("cannot write the memory file");
    FileTags first;
    if (read_file_tags(fd, name, size - 1, first) != READ_DONE) fuzz_fault("a read that failed");
    check_trimmed(first.title, "the title");
    check_trimmed(first.artist, "the artist");
    FileTags second;
    read_file_tags(fd, name, size - 1, second);
    if (second.title != first.title || second.artist != first.artist)
        fuzz_fault("a second read gave other tags");
    return 0;
}
