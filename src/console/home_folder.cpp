/*
 * Expands a leading "~" by cutting out the user name, looking up that home folder and joining the
 * rest of the path to it. A failed lookup gives an empty home, and the typed text then comes back
 * unchanged.
 */
#include "console/home_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

// The home folder of `user` (the running user when empty); empty when there is none.
std::string home_of(const std::string& user) {
    if (user.empty()) {
        const char* home = std::getenv("HOME");
        if (home && *home) return home;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int error = user.empty()
                    ? getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)
                    : getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    // An unknown user is no error: the call returns 0 and leaves `found` null.
    if (error != 0 || !found || !found->pw_dir) return {};
    return found->pw_dir;
}

}  // namespace

std::string expand_home_folder(std::string_view typed) {
    if (typed.empty() || typed[0] != '~') return std::string(typed);
    size_t slash = typed.find('/');
    // "~bob/x" has its slash at 4, so 3 characters from 1 give "bob"; "~/x" gives an empty name.
    std::string_view user = typed.substr(1, slash == std::string_view::npos ? slash : slash - 1);
    std::string home = home_of(std::string(user));
    if (home.empty()) return std::string(typed);
    std::string_view rest =
        slash == std::string_view::npos ? std::string_view() : typed.substr(slash);
    // "~/x" with a home of "/" is "/x", not "//x".
    if (!rest.empty() && home.size() > 1 && home.back() == '/') home.pop_back();
    if (!rest.empty() && home == "/") return std::string(rest);
    return home + std::string(rest);
}
