// The first two stages of the F1 wizard and F4, through the command loop.
#include <gtest/gtest.h>

#include <string>

#include "app/command_loop.h"
#include "app/main_screen.h"
#include "melodex.h"
#include "support/screen_fixture.h"
#include "tracks/track_list.h"

TEST(FormatWizard, FirstF1OpensTheFormatDialogThenTheSortDialog) {
    start_fresh_screen();
    script_keys("2nn" + keys::ENTER + "a" + keys::ENTER + keys::ESC);  // ESC: the folder prompt
    dispatch_command(CMD_ADD_TO_LIST);
    EXPECT_EQ(script_underflows(), 0);
    EXPECT_EQ(app.message_log.rows[9], "Search Format Set To \"artist - title.mp3\"");
    EXPECT_EQ(app.message_log.rows[10], "Sort Method Set To SORT BY ARTIST For This Session");
    EXPECT_EQ(text_at(51, 4, 27), "Sort Method: SORT BY ARTIST");
    EXPECT_EQ(app.sort_chosen, 1);
}

TEST(FormatWizard, F1StopsWhenTheFormatDialogStoredNoFormat) {
    // ESC at the format key, at the bar, and a cancelled custom dialog: the sort dialog
    // would read further keys.
    for (const std::string& keys : {keys::ESC, "1n" + keys::ESC, "1nn" + keys::ESC, "7nn" + keys::ENTER + keys::ESC}) {
        SCOPED_TRACE(keys);
        start_fresh_screen();
        script_keys(keys);
        dispatch_command(CMD_ADD_TO_LIST);
        EXPECT_EQ(script_underflows(), 0);
        EXPECT_EQ(app.format_confirmed, 0);
        EXPECT_EQ(app.sort_chosen, 0);
    }
}

TEST(FormatWizard, F4OpensTheFormatDialogOnlyWhenTheListHoldsTracks) {
    start_fresh_screen();
    add_track("Morning Rain", "The Lanterns");
    script_keys("3yn" + keys::ENTER);
    dispatch_command(CMD_NEW_FORMAT);
    EXPECT_EQ(script_underflows(), 0);
    EXPECT_EQ(app.search_format.prefix, "(");
    EXPECT_EQ(app.convert_underscores, 1);
    EXPECT_EQ(app.message_log.rows[10], "Search Format Set To \"(title)artist.mp3\"");

    start_fresh_screen();
    script_keys(keys::ENTER);  // closes the message box
    dispatch_command(CMD_NEW_FORMAT);
    EXPECT_EQ(script_underflows(), 0);
    EXPECT_EQ(app.format_chosen, 0);
}
