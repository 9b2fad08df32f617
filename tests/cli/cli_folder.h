// A temporary folder for the command-line tests (a ScratchFolder), removed with everything in
// it at the end, with its files named relative to it.
#pragma once

#include <string>

#include "unit/output_files.h"

struct CliFolder {
    ScratchFolder scratch;
    const std::string root = scratch.path;
    CliFolder() = default;
    CliFolder(const CliFolder&) = delete;
    CliFolder& operator=(const CliFolder&) = delete;

    std::string path(const std::string& relative) const { return scratch.file(relative); }
    // Creates the file (and the folders above it) with these bytes.
    void write(const std::string& relative, const std::string& bytes = "") const;
    std::string read(const std::string& relative) const { return read_file(path(relative)); }
    bool exists(const std::string& relative) const;
};
