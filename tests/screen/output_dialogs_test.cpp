// The dialogs of F2 (text report), F3 (HTML page) and F5 (write the .dat file): their boxes,
// every way out, the files they write and the errors they show.
#include <gtest/gtest.h>

#include <string>

#include "app/main_screen.h"
#include "console/message_log.h"
#include "console/screen.h"
#include "melodex.h"
#include "output/dat_file.h"
#include "output/html_report.h"
#include "output/txt_report.h"
#include "support/screen_fixture.h"
#include "unit/output_files.h"

namespace {

// A fresh run with a two-track list.
struct FreshScreen {
    // Runs while the members of DialogRun are being constructed, so the reset is over before the
    // list after it is filled.
    FreshScreen() { start_fresh_screen(); }
};
// Members are built in the order they are declared and the body runs last: the state is emptied,
// the two tracks go in, then the screen is drawn. Tests take their reference snapshot after this,
// so it already holds the list's count.
struct DialogRun {
    FreshScreen fresh_screen;  // first: it empties the state
    // The second title holds the three characters that HTML must escape; the F3 test looks for
    // them as &amp;, &lt; and &gt;.
    TestList list{{"Alpha", "Band One"}, {"Beta & <Gamma>", "Band Two"}};
    DialogRun() {  // the status line shows the count
        draw_main_screen();
        redraw_log();
    }
};

// Joins keys into one script (plain "+" on short literals trips a false GCC 12 warning).
std::string joined(std::initializer_list<std::string_view> parts) {
    // An empty list of parts gives an empty script, and keys of several values are appended whole.
    std::string script;
    for (std::string_view part : parts)
        script += part;
    return script;
}

std::string last_log_line() {
    // New lines are expected in the bottom row, with older ones above: after an F2 report the
    // success line is here and the "Opening" line is in the row before.
    return app.message_log.rows[LOG_ROWS - 1];
}
bool logged(const std::string& text) {
    // A row must equal the text exactly. Looking through all rows also finds a line that later
    // ones have pushed up from the bottom.
    for (const std::string& row : app.message_log.rows)
        if (row == text) return true;
    return false;
}

// Runs `dialog` on `script`, whose last key closes the message box the dialog must show;
// returns the screen as it was while the box waited.
std::string message_box_screen(void (*dialog)(), const std::string& script) {
    script_keys(script);
    // Values count from zero, so size() - 1 is the last one, and the capture happens after the box
    // is drawn but before the key that closes it. The script must not be empty, or the subtraction
    // wraps.
    capture_screen_before_value(script.size() - 1);
    dialog();
    // An underflow means the dialog asked for more keys than the script holds, so the number of
    // prompts differs from what the test assumed.
    EXPECT_EQ(script_underflows(), 0);
    return captured_screen();
}

bool shows_message(const std::string& snapshot, const std::string& message) {
    // The message is measured in bytes but read in cells, which agree only for plain ASCII text.
    // The title on row 9 must be there too, so the same words outside a message box do not pass.
    return snapshot_text_at(snapshot, 15, 12, static_cast<int>(message.size())) == message &&
           snapshot_text_at(snapshot, 16, 9, 16) == " Melodex Message";
}

// The rows (text rows 1-25, then their colours as rows 26-50) where two snapshots differ.
std::string snapshot_difference(const std::string& now, const std::string& before) {
    std::string difference;
    // Row 27 in the result stands for the colours of screen row 2. Equal snapshots give an empty
    // string, so a failing test prints just the rows that changed.
    for (int row = 1; row <= 2 * SCREEN_ROWS; ++row) {
        std::string a = snapshot_text_at(now, 1, row, 80), b = snapshot_text_at(before, 1, row, 80);
        if (a != b)
            difference += "row " + std::to_string(row) + "\n  now |" + a + "|\n  was |" + b + "|\n";
    }
    return difference;
}

// Rows 1 to 25 outside the log's inside (rows 7-17, columns 5-77) equal the fresh screen's.
void expect_main_screen_around_log(const std::string& fresh) {
    // The dialog may add log lines, so on rows 7-17 only columns 1-4 and 78-80 are compared, and
    // there only as text. The other rows must match in text and in colour, the colours of row 3
    // being snapshot row 28.
    const std::string now = screen_snapshot();
    for (int row = 1; row <= 25; ++row) {
        if (row >= 7 && row <= 17) {
            EXPECT_EQ(snapshot_text_at(now, 1, row, 4), snapshot_text_at(fresh, 1, row, 4));
            EXPECT_EQ(snapshot_text_at(now, 78, row, 3), snapshot_text_at(fresh, 78, row, 3));
        } else {
            EXPECT_EQ(snapshot_text_at(now, 1, row, 80), snapshot_text_at(fresh, 1, row, 80))
                << "row " << row;
            EXPECT_EQ(snapshot_text_at(now, 1, row + 25, 80),
                      snapshot_text_at(fresh, 1, row + 25, 80))
                << "colours of row " << row;
        }
    }
}

// ---- F5: write the .dat file ----

TEST(WriteDatDialog, BoxThenFileWithDatAppendedAndOneLogLine) {
    DialogRun run;
    ScratchFolder folder;
    const std::string fresh = screen_snapshot();
    const std::string name = folder.file("mylist.dat");
    // The first ENTER meets an empty field and is refused. After the name, ENTER moves on to the
    // bar, where "x" is ignored and the last ENTER writes the file.
    script_keys(keys::ENTER + name + keys::ENTER + "x" + keys::ENTER);
    // Value 1 is the first character of the name, so the golden screen shows the box with its
    // field still empty after the refused ENTER.
    capture_screen_before_value(1);
    run_write_dat_dialog();
    EXPECT_EQ(script_underflows(), 0);
    EXPECT_EQ(compare_golden("screens/dat_write_box.txt", captured_screen()), "");
    // The ending is added even to a name that already has it. Comparing the whole folder also
    // proves that no other file is left behind.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"mylist.dat.dat"});
    // The sum is 47 bytes: 5, 8, 14 and 8 are the lengths of the two titles and artists, which
    // leaves twelve bytes for everything else in the file.
    EXPECT_EQ(read_file(name + ".dat").size(), 4 + 4 + 5 + 8 + 4 + 14 + 8u);
    EXPECT_EQ(last_log_line(), "Binary DAT file created successfully!");
    EXPECT_FALSE(cursor_visible());
    expect_main_screen_around_log(fresh);
}

TEST(WriteDatDialog, ANameWiderThanTheFieldIsWrittenWhole) {
    DialogRun run;
    ScratchFolder folder;
    std::string name = folder.file("");
    // Pads the path to the 58 columns of the field, so the seven letters of "ignored" go past its
    // width. The scratch path itself must not be longer than 58, because the subtraction is
    // unsigned.
    name += std::string(58 - name.size(), 'n');
    script_keys(name + "ignored" + keys::ENTER + keys::ENTER);
    run_write_dat_dialog();
    EXPECT_EQ(script_underflows(), 0);
    EXPECT_EQ(folder.names(),
              std::vector<std::string>{name.substr(name.rfind('/') + 1) + "ignored.dat"});
}

TEST(WriteDatDialog, EscapeInTheFieldOrAtTheBarWritesNothing) {
    // The three scripts leave from an empty field, from a half-typed name, and from the bar after
    // a name was accepted.
    for (const std::string& script :
         {keys::ESC, std::string("partial") + keys::ESC, "name" + keys::ENTER + keys::ESC}) {
        DialogRun run;
        ScratchFolder folder;
        const std::string fresh = screen_snapshot();
        script_keys(script);
        run_write_dat_dialog();
        EXPECT_EQ(script_underflows(), 0);
        // The log is part of the snapshot, so an empty difference also shows that nothing was
        // logged.
        EXPECT_EQ(snapshot_difference(screen_snapshot(), fresh), "");
        EXPECT_FALSE(cursor_visible());
    }
}

TEST(WriteDatDialog, AFileThatCannotBeCreatedShowsTheErrorAndLogsNothing) {
    DialogRun run;
    ScratchFolder folder;
    const std::string before = last_log_line();
    // The folder "missing" does not exist, so the file cannot be created. The three ENTERs end the
    // name, confirm at the bar and close the error box.
    std::string shown =
        message_box_screen(run_write_dat_dialog,
                           folder.file("missing/list") + keys::ENTER + keys::ENTER + keys::ENTER);
    EXPECT_TRUE(shows_message(shown, "**ERROR** Unable To Create File!")) << shown;
    EXPECT_EQ(last_log_line(), before);
    // An empty folder shows that the dialog did not create the missing parent either.
    EXPECT_EQ(folder.names(), std::vector<std::string>{});
}

// ---- F2: the text report ----

TEST(TxtReportDialog, AnEmptyListShowsOnlyTheError) {
    start_fresh_screen();
    // The single key closes the message box. Had the dialog asked for a column or a name first,
    // the script would run out.
    std::string shown = message_box_screen(run_txt_report_dialog, keys::ENTER);
    EXPECT_TRUE(shows_message(shown, "**ERROR** You Must First Create A List (F1)")) << shown;
    EXPECT_EQ(snapshot_text_at(shown, 12, 5, 20), std::string(20, ' '));  // no box drawn
}

TEST(TxtReportDialog, ColumnKeyThenNameWritesTheReportAndRepaintsTheScreen) {
    DialogRun run;
    ScratchFolder folder;
    const std::string fresh = screen_snapshot();
    const std::string name = folder.file("list.txt");
    // 'x' and F7 (whose scan code is 'A') are refused; 'a' is taken.
    std::string script = joined({"x", keys::F(7), "a", name, keys::ENTER, keys::ENTER});
    script_keys(script);
    // F7 yields two values, so "x" is value 0, F7 is 1 and 2, "a" is 3, and the name starts at 4.
    capture_screen_before_value(4);  // while the name is read
    run_txt_report_dialog();
    EXPECT_EQ(script_underflows(), 0);
    EXPECT_EQ(compare_golden("screens/txt_report_box.txt", captured_screen()), "");
    EXPECT_EQ(app.txt_layout, ARTIST_FIRST);
    std::string report = read_file(name);
    // The artist is padded to 50 columns, 8 letters and 42 blanks here, so the title starts in
    // column 51.
    EXPECT_NE(report.find("\nBand One" + std::string(42, ' ') + "Alpha\n"), std::string::npos);
    EXPECT_EQ(app.message_log.rows[9], "Opening ASCII output file....");
    EXPECT_EQ(last_log_line(), "Output File Created Successfully!");
    expect_main_screen_around_log(fresh);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"list.txt"});
}

TEST(TxtReportDialog, EveryEscapeRepaintsAndWritesNothing) {
    for (const std::string& script :
         {keys::ESC, joined({"t", keys::ESC}), joined({"T", "name", keys::ENTER, keys::ESC})}) {
        DialogRun run;
        // Starts from the layout that "a" selects, so a choice of "t" or "T" stored before the
        // report is written would show up at the end as a change.
        app.txt_layout = ARTIST_FIRST;
        const std::string fresh = screen_snapshot();
        script_keys(script);
        run_txt_report_dialog();
        EXPECT_EQ(script_underflows(), 0);
        EXPECT_EQ(snapshot_difference(screen_snapshot(), fresh), "");
        EXPECT_EQ(app.txt_layout, ARTIST_FIRST);
        EXPECT_FALSE(cursor_visible());
    }
}

// A report that cannot be written shows the dialog's error, logs no success and leaves an
// existing file as it was.
TEST(TxtReportDialog, FailedWritesShowTheErrorAndLogNoSuccess) {
    ScratchFolder folder;
    write_file(folder.file("kept.txt"), "kept");
    // The two targets fail at different moments: /dev/full can be opened but refuses the data,
    // while a file in a missing folder cannot be opened at all. Both must give the same message.
    for (const std::string& target : {std::string("/dev/full"), folder.file("missing/list.txt")}) {
        DialogRun run;
        std::string shown = message_box_screen(
            run_txt_report_dialog, joined({"t", target, keys::ENTER, keys::ENTER, keys::ENTER}));
        EXPECT_TRUE(shows_message(shown, "**ERROR** Opening Output File!")) << target;
        // The "Opening" line is logged before the attempt, so it is the last line after a failure.
        EXPECT_EQ(last_log_line(), "Opening ASCII output file....") << target;
        EXPECT_EQ(app.txt_layout, TITLE_FIRST);
    }
    // Without write permission the folder takes no new names. Root ignores permission bits, so the
    // dialog runs in a child that gives up its privileges.
    chmod(folder.path.c_str(), 0555);
    int result = run_in_child(
        [&] {
            DialogRun run;
            std::string script =
                joined({"a", folder.file("kept.txt"), keys::ENTER, keys::ENTER, keys::ENTER});
            std::string shown = message_box_screen(run_txt_report_dialog, script);
            // Both conditions travel back as one result, 1 when they hold, which the parent checks
            // below.
            return shows_message(shown, "**ERROR** Opening Output File!") &&
                   !logged("Output File Created Successfully!");
        },
        true);
    // Write permission comes back before the skip, which leaves the test at once, so the folder
    // can be emptied on either path.
    chmod(folder.path.c_str(), 0755);
    if (result < 0) GTEST_SKIP() << "could not drop privileges";
    EXPECT_EQ(result, 1) << "a read-only folder";
    EXPECT_EQ(read_file(folder.file("kept.txt")), "kept");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"kept.txt"});
}

// ---- F3: the HTML page ----

TEST(HtmlReportDialog, AnEmptyListShowsOnlyTheErrorWithTwoBlanks) {
    start_fresh_screen();
    std::string shown = message_box_screen(run_html_report_dialog, keys::ENTER);
    EXPECT_TRUE(shows_message(shown, "**ERROR**  You Must First Create A List (F1)")) << shown;
}

TEST(HtmlReportDialog, NameThenEnterWritesThePage) {
    DialogRun run;
    ScratchFolder folder;
    const std::string fresh = screen_snapshot();
    const std::string name = folder.file("list.html");
    // F3 has no column key: the name comes first, one ENTER ends it and the second confirms.
    script_keys(name + keys::ENTER + keys::ENTER);
    run_html_report_dialog();
    EXPECT_EQ(script_underflows(), 0);
    EXPECT_NE(read_file(name).find("Beta &amp; &lt;Gamma&gt; - Band Two<BR>\n"), std::string::npos);
    EXPECT_EQ(last_log_line(), "HTML Document Created Successfully!");
    expect_main_screen_around_log(fresh);
}

TEST(HtmlReportDialog, BoxAtTheConfirmationBar) {
    DialogRun run;
    const std::string name = "list.html";
    script_keys(name + keys::ENTER + keys::ESC);
    // The nine letters of the name are values 0-8 and ENTER is 9, so the capture comes before ESC,
    // value 10, while the bar waits.
    capture_screen_before_value(name.size() + 1);
    run_html_report_dialog();
    EXPECT_EQ(script_underflows(), 0);
    EXPECT_EQ(compare_golden("screens/html_report_box.txt", captured_screen()), "");
}

TEST(OutputDialogs, ALeadingTildeInTheNameIsTheHomeFolder) {
    // Only the F2 script begins with a column key, and only F5 adds an ending to the name.
    const struct {
        void (*dialog)();
        std::string script;
        const char* written;
    } cases[] = {
        {run_txt_report_dialog, "T~/list.txt" + keys::ENTER + keys::ENTER, "list.txt"},
        {run_html_report_dialog, "~/page.html" + keys::ENTER + keys::ENTER, "page.html"},
        {run_write_dat_dialog, "~/list" + keys::ENTER + keys::ENTER, "list.dat"},
    };
    const char* home = std::getenv("HOME");
    // Copied into a string because a later setenv may invalidate the pointer from getenv.
    const std::string saved_home = home ? home : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        DialogRun run;
        ScratchFolder folder;
        // HOME points at the scratch folder only while the dialog runs. The file must then appear
        // there under its plain name, which shows that "~" was replaced and not taken as a folder
        // name.
        setenv("HOME", folder.path.c_str(), 1);
        script_keys(c.script);
        c.dialog();
        setenv("HOME", saved_home.c_str(), 1);
        EXPECT_EQ(script_underflows(), 0);
        EXPECT_EQ(folder.names(), std::vector<std::string>{c.written});
    }
}

// ESC in the name field or at the bar: back at the main screen with the cursor hidden.
TEST(HtmlReportDialog, EscapeWritesNothingAndHidesTheCursor) {
    for (bool at_bar : {false, true}) {
        DialogRun run;
        ScratchFolder folder;
        const std::string fresh = screen_snapshot();
        // At the bar a full name has been accepted, yet ESC must still leave the folder empty.
        script_keys(at_bar ? folder.file("x.html") + keys::ENTER + keys::ESC : keys::ESC);
        run_html_report_dialog();
        EXPECT_EQ(script_underflows(), 0);
        EXPECT_FALSE(cursor_visible()) << at_bar;
        EXPECT_EQ(folder.names(), std::vector<std::string>{});
        EXPECT_EQ(snapshot_difference(screen_snapshot(), fresh), "") << at_bar;
    }
}

TEST(HtmlReportDialog, AFailedWriteShowsTheErrorAndLogsNothing) {
    DialogRun run;
    const std::string before = last_log_line();
    std::string shown = message_box_screen(run_html_report_dialog,
                                           "/dev/full" + keys::ENTER + keys::ENTER + keys::ENTER);
    EXPECT_TRUE(shows_message(shown, "**ERROR** Opening Output File!")) << shown;
    // Unlike F2, this dialog logs nothing before it writes, so a failure leaves the last log line
    // as it was.
    EXPECT_EQ(last_log_line(), before);
}

}  // namespace
