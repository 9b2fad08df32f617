#include "cli_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

CliFolder::CliFolder() {
    char pattern[] = "/tmp/melodex-cli-XXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
}

CliFolder::~CliFolder() {
    std::error_code ignored;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root, ignored);
}

void CliFolder::write(const std::string& relative, const std::string& bytes) const {
    fs::path file = path(relative);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string CliFolder::read(const std::string& relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool CliFolder::exists(const std::string& relative) const {
    return fs::exists(path(relative));
}
