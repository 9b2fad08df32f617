// A temporary folder for the command-line tests, removed with everything in it at the end.
#pragma once

#include <string>

struct CliFolder {
    std::string root;
    CliFolder();
    ~CliFolder();
    CliFolder(const CliFolder&) = delete;
    CliFolder& operator=(const CliFolder&) = delete;

    std::string path(const std::string& relative) const { return root + "/" + relative; }
    // Creates the file (and the folders above it) with these bytes.
    void write(const std::string& relative, const std::string& bytes = "") const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;
};
