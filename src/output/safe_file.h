// Writing an output file so that a failure never costs the user the file that was there.
// A regular file (new or existing) is written to a temporary file in the same folder, which
// replaces the target only once every byte is written and the file is closed; a symbolic link
// is followed to its target, and an existing target keeps its permissions. A device or pipe
// is written directly. Any write error is remembered and makes close_output_file fail.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

struct OutputFile {
    int fd = -1;
    bool direct = false;       // a device or pipe: no temporary file, no rename
    bool failed = false;       // a write went wrong; nothing will replace the target
    int error = 0;             // errno of the first failure, for a message that says why
    std::string target_path;   // the file that is replaced (symbolic links resolved)
    std::string temp_path;     // the temporary file beside it, while one exists
    std::vector<char> buffer;  // bytes not yet handed to the system: the first `used`
    size_t used = 0;
    off_t written = 0;       // bytes of the temporary file written so far
    off_t reserved = 0;      // bytes of disk space taken for it ahead of the writing
    bool reserving = false;  // the file is cut to its length at close
};

// The most a writer may ask of output_room at once.
inline constexpr size_t OUTPUT_ROOM_LIMIT = 128 * 1024;

// Opens `path` for writing. Returns 1, or 0 when it cannot be written (then nothing was
// created, `out` holds no open file and errno says why).
int open_output_file(OutputFile& out, const std::string& path);
// Writes to the open descriptor `fd` (standard output, say) directly, as a pipe is written;
// closing the output closes a duplicate of it, never `fd` itself. Returns 1, or 0 (errno).
int open_output_descriptor(OutputFile& out, int fd);
// Hands the buffer to the system and then takes `count` more bytes (the slow path).
void output_bytes_flushing(OutputFile& out, const char* bytes, size_t count);
// Hands the buffer to the system, so that `count` bytes fit (the slow path of output_room).
void output_make_room(OutputFile& out, size_t count);

// Where the next `count` bytes (at most OUTPUT_ROOM_LIMIT) go: a writer that knows the size of
// a whole line fills it in place and then moves on with output_advance, so a line costs one
// test of the room left instead of one per piece.
inline char* output_room(OutputFile& out, size_t count) {
    if (count > out.buffer.size() - out.used) output_make_room(out, count);
    return out.buffer.data() + out.used;
}

inline void output_advance(OutputFile& out, size_t count) {
    out.used += count;
}

// The writers call these once or more per track, so the common case stays inline.
inline void output_bytes(OutputFile& out, const char* bytes, size_t count) {
    if (count <= out.buffer.size() - out.used) {
        if (count > 0) std::memcpy(out.buffer.data() + out.used, bytes, count);
        out.used += count;
        return;
    }
    output_bytes_flushing(out, bytes, count);
}

inline void output_text(OutputFile& out, std::string_view text) {
    output_bytes(out, text.data(), text.size());
}

inline void output_char(OutputFile& out, char byte) {
    if (out.used < out.buffer.size()) {
        out.buffer[out.used++] = byte;
        return;
    }
    output_bytes_flushing(out, &byte, 1);
}

// Writes what is left, closes the file and puts it in place. Returns 1 when every byte
// reached the file; 0 otherwise (`error` says why), and then an existing target is as it
// was and no temporary file is left.
int close_output_file(OutputFile& out);
// Gives up: closes and removes the temporary file; an existing target stays as it was.
void discard_output_file(OutputFile& out);
