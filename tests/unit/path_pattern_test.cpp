#include "tracks/path_pattern.h"

#include <gtest/gtest.h>

#include <string>

#include "melodex.h"

namespace {

struct MatchCase {
    const char* pattern;
    std::string path;  // below the scanned folder
    bool fits;
    const char* title;
    const char* artist;
};

}  // namespace

TEST(PathPattern, TakesThePairOutOfTheEndOfThePath) {
    const std::string LONG_DIGITS(200, '7');
    const MatchCase cases[] = {
        // The album layout, and deeper paths: only the end counts.
        {"%artist%/%album%/%track% - %title%", "Nina Simone/Pastel Blues/07 - Sinnerman.mp3", true,
         "Sinnerman", "Nina Simone"},
        {"%artist%/%album%/%track% - %title%", "Jazz/Nina Simone/Pastel Blues/07 - Sinnerman.mp3",
         true, "Sinnerman", "Nina Simone"},
        {"%artist%/%album%/%track% - %title%", "Pastel Blues/07 - Sinnerman.mp3", false, "", ""},
        {"%artist%/%title%", "Sinnerman.mp3", false, "", ""},
        {"%artist% - %album%/%track%. %title%", "Nina Simone - Pastel Blues/07. Sinnerman.MP3",
         true, "Sinnerman", "Nina Simone"},
        // The pattern may name the extension, in any letter case.
        {"%artist%/%title%.MP3", "Owls/Rain.mp3", true, "Rain", "Owls"},
        // Two levels with %skip%; %skip% may stand more than once.
        {"%skip%/%artist%/%skip% - %title%", "Rock/Owls/01 - Rain - Live.mp3", true, "Rain - Live",
         "Owls"},
        {"%skip% %skip%/%title% by %artist%", "A B/Rain by Owls by Moths.mp3", true, "Rain",
         "Owls by Moths"},
        // Shortest first: the first separator splits; the rest goes to the last placeholder.
        {"%artist% - %title%", "Owls - Rain - Live.mp3", true, "Rain - Live", "Owls"},
        {"%title% - %artist%", "Owls - Rain - Live.mp3", true, "Owls", "Rain - Live"},
        // A shorter take that leaves the rest unmatched gives way to a longer one.
        {"%artist% - %track% - %title%", "A - B - 12 - Rain.mp3", true, "Rain", "A - B"},
        // Digits: %track% takes digits only, %year% exactly four.
        {"%track% %artist% - %title%", "07 Owls - Rain.mp3", true, "Rain", "Owls"},
        {"%track% %artist% - %title%", "7a Owls - Rain.mp3", false, "", ""},
        {"%track%%title%", "", false, "", ""},  // refused pattern: never set
        {"%artist%/%year% - %title%", "Owls/1999 - Rain.mp3", true, "Rain", "Owls"},
        {"%artist%/%year% - %title%", "Owls/999 - Rain.mp3", false, "", ""},
        {"%artist%/%year% - %title%", "Owls/19999 - Rain.mp3", false, "", ""},
        {"%artist%/%year%%title%", "", false, "", ""},  // refused
        {"%artist%/%title% (%year%)", "Owls/Rain (1999).mp3", true, "Rain", "Owls"},
        {"%artist% - %title% %track%", ("Owls - Rain " + LONG_DIGITS + ".mp3"), true, "Rain",
         "Owls"},
        // Each placeholder takes at least one character.
        {"%artist% - %title%", " - Rain.mp3", false, "", ""},
        {"%artist% - %title%", "Owls - .mp3", false, "", ""},
        // Literal text compares exactly; a "%" that is no placeholder is literal.
        {"[%artist%] %title%", "[Owls] Rain.mp3", true, "Rain", "Owls"},
        {"[%artist%] %title%", "(Owls) Rain.mp3", false, "", ""},
        {"%artist% 100% %title%", "Owls 100% Rain.mp3", true, "Rain", "Owls"},
        {"%artist%%%title%", "Owls%Rain.mp3", true, "Rain", "Owls"},
        {"%artist% %1% %title%", "Owls %1% Rain.mp3", true, "Rain", "Owls"},
        {"%artist% - %title%", "owls - rain.mp3", true, "rain", "owls"},
        // Only the final extension is taken off.
        {"%artist% - %title%", "A - B.mp3 (copy).mp3", true, "B.mp3 (copy)", "A"},
        {"%artist%/%title%", "Owl.s/Rain.mp3", true, "Rain", "Owl.s"},
        // No placeholder reaches across a "/".
        {"%artist% - %title%", "Owls - Rain/Song.mp3", false, "", ""},
        // Placeholder names in any letter case.
        {"%Artist%/%TITLE%", "Owls/Rain.mp3", true, "Rain", "Owls"},
        // Text that is not ASCII, byte for byte.
        {"%artist%/%album%/%track% – %title%", "Bj\xC3\xB6rk/Post/03 \xE2\x80\x93 Hyperballad.mp3",
         true, "Hyperballad", "Bj\xC3\xB6rk"},
        {"%artist% – %title%", "\xE6\x88\xA6 – \xE5\xA3\xB0.mp3", true, "\xE5\xA3\xB0",
         "\xE6\x88\xA6"},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.path);
        SearchFormat format;
        std::string problem = set_path_pattern(c.pattern, format);
        std::string_view title = "unset", artist = "unset";
        bool fits = problem.empty() && match_path_pattern(format, c.path, title, artist);
        EXPECT_EQ(fits, c.fits);
        if (!fits) continue;
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(artist, c.artist);
    }
}

// Placeholders that could each end at many places, before a level that can never fit (no
// digits): the match still gives up at once instead of trying every combination.
TEST(PathPattern, BacktrackingStaysBounded) {
    SearchFormat format;
    ASSERT_EQ(set_path_pattern("%artist%a%skip%a%skip%a%skip%a%title%a%track%", format), "");
    std::string_view title, artist;
    const std::string no_digits = std::string(250, 'a') + ".mp3";
    const std::string digit = std::string(250, 'a') + "1.mp3";
    EXPECT_FALSE(match_path_pattern(format, no_digits, title, artist));
    EXPECT_TRUE(match_path_pattern(format, digit, title, artist));
    EXPECT_EQ(artist, "a");
    EXPECT_EQ(title, std::string(241, 'a'));
}

TEST(PathPattern, RefusesPatternsThatBreakARuleAndSaysWhy) {
    const struct {
        const char* pattern;
        const char* reason;
    } cases[] = {
        {"%title%", "no %artist% in the pattern"},
        {"%artist% - %album%", "no %title% in the pattern"},
        {"", "no %artist% in the pattern"},
        {"%artist% - %title% - %artist%", "%artist% stands more than once"},
        {"%artist%/%album%/%album% - %title%", "%album% stands more than once"},
        {"%artist% %track% %track% %title%", "%track% stands more than once"},
        {"%year% %artist% %year% %title%", "%year% stands more than once"},
        {"%artist%/%albm%/%title%", "%albm% is not a placeholder"},
        {"%artist%%title%", "%artist% and %title% need text between them"},
        {"%artist% - %track%%title%", "%track% and %title% need text between them"},
        {"%skip%%skip% %artist% - %title%", "%skip% and %skip% need text between them"},
        {"%artist%//%title%", "an empty folder level (\"/\" at an end, or \"//\")"},
        {"/%artist%/%title%", "an empty folder level (\"/\" at an end, or \"//\")"},
        {"%artist%/%title%/", "an empty folder level (\"/\" at an end, or \"//\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        SearchFormat format{"(", ")", ".mp3", ARTIST_FIRST};
        EXPECT_EQ(set_path_pattern(c.pattern, format), c.reason);
        EXPECT_EQ(format.separator, ")");
        EXPECT_TRUE(format.pattern.empty());
    }
}
