// A leading "~" of a typed path, as a shell expands it.
#include "console/home_folder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Sets HOME for one test and puts it back afterwards.
class HomeFolder : public ::testing::Test {
  protected:
    std::string saved;
    // Tells an unset HOME from an empty one: saved is "" in both cases, so TearDown needs this
    // flag to choose between setenv and unsetenv.
    bool had_home = false;
    void SetUp() override {
        const char* home = std::getenv("HOME");
        had_home = home != nullptr;
        // Copied before the setenv below, which may invalidate the pointer getenv returned.
        if (home) saved = home;
        setenv("HOME", "/home/tester", 1);
    }
    void TearDown() override {
        if (had_home) {
            setenv("HOME", saved.c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }
};

}  // namespace

TEST_F(HomeFolder, ExpandsTheLeadingTildeOnly) {
    const struct {
        const char* typed;
        const char* path;
    } cases[] = {
        {"~", "/home/tester"},
        {"~/", "/home/tester/"},
        {"~/Music/a.txt", "/home/tester/Music/a.txt"},
        {"Music/~/a", "Music/~/a"},
        {"a~", "a~"},
        {"/~/x", "/~/x"},
        {"", ""},
        {"~no-such-user-here/x", "~no-such-user-here/x"},
        {"~no-such-user-here", "~no-such-user-here"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expand_home_folder(c.typed), c.path) << c.typed;
}

TEST_F(HomeFolder, TildeAndANameIsThatUsersHome) {
    const passwd* root = getpwnam("root");
    ASSERT_NE(root, nullptr);
    // Copied at once, since a later password lookup may overwrite the static record root points
    // to.
    const std::string home = root->pw_dir;
    EXPECT_EQ(expand_home_folder("~root"), home);
    // A home of "/" adds nothing before the slash, so "/list.dat" is expected, not "//list.dat"; a
    // home of "/root" gives "/root/list.dat".
    EXPECT_EQ(expand_home_folder("~root/list.dat"), (home == "/" ? "" : home) + "/list.dat");
}

TEST_F(HomeFolder, WithoutHomeTheUsersOwnHomeIsTaken) {
    // Drops the value SetUp put in; TearDown still restores the one saved before it.
    unsetenv("HOME");
    const passwd* me = getpwuid(getuid());
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(expand_home_folder("~/x"), std::string(me->pw_dir) + "/x");
}
