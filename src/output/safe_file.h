// Writing an output file so that a failure never costs the user the file that was there.
// A regular file (new or existing) is written to a temporary file in the same folder, which
// replaces the target only once every byte is written and the file is closed; a symbolic link
// is followed to its target, and an existing target keeps its permissions. A device or pipe
// is written directly. Any write error is remembered and makes close_output_file fail.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct OutputFile {
    int fd = -1;
    bool direct = false;      // a device or pipe: no temporary file, no rename
    bool failed = false;      // a write went wrong; nothing will replace the target
    std::string target_path;  // the file that is replaced (symbolic links resolved)
    std::string temp_path;    // the temporary file beside it, while one exists
    std::string buffer;       // bytes not yet handed to the system
};

// Opens `path` for writing. Returns 1, or 0 when it cannot be written (then nothing was
// created and `out` holds no open file).
int open_output_file(OutputFile& out, const std::string& path);
void output_bytes(OutputFile& out, const char* bytes, size_t count);
void output_text(OutputFile& out, std::string_view text);
void output_char(OutputFile& out, char byte);
// Writes what is left, closes the file and puts it in place. Returns 1 when every byte
// reached the file; 0 otherwise, and then an existing target is as it was and no temporary
// file is left.
int close_output_file(OutputFile& out);
// Gives up: closes and removes the temporary file; an existing target stays as it was.
void discard_output_file(OutputFile& out);
