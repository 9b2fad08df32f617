/*
 * Resolves names relative to the test's folder; writing a file first creates the directories
 * missing above it.
 */
#include "cli_folder.h"

#include <filesystem>

namespace fs = std::filesystem;

void CliFolder::write(const std::string& relative, const std::string& bytes) const {
    fs::path file = path(relative);
    fs::create_directories(file.parent_path());
    write_file(file, bytes);
}

bool CliFolder::exists(const std::string& relative) const {
    return fs::exists(path(relative));
}
