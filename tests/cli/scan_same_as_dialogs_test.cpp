// The same tree through the dialogs (F1 once per folder, then F2, F3 and F5 on the grid with a
// scripted key queue) and through "melodex scan": the files must be byte for byte the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_loop.h"
#include "cli_folder.h"
#include "melodex.h"
#include "support/command_run.h"
#include "support/screen_fixture.h"

namespace {

// Puts one set of answers to melodex twice, as keys for the dialogs and as options for "melodex
// scan", and compares the text, HTML and list files that come out. Each case gets a fresh folder
// filled with names in several formats, so that any one format leaves some unmatched. The whole
// key script is queued before the first command is dispatched, because the dialogs take their
// answers from it in order. The grid filled by the F1 commands is then what F2, F3 and F5 write,
// so those must come after.
void make_tree(const CliFolder& folder) {
    for (const char* name : {
             "a/The Lanterns - Morning_Rain.mp3",
             "a/Abba - Waterloo.mp3",
             "a/Zo\xC3\xAB - La Vie en rose.mp3",
             "a/Queen - Killer <&> \"Queen\".mp3",
             "a/2Pac - 1999.mp3",
             "a/(Morning Rain)The Lanterns.mp3",
             "a/(Yesterday)The Beatles.mp3",
             "a/[Nina Simone] Feeling_Good.mp3",
             "a/[AC, DC] Back in Black.mp3",
             "a/no match.mp3",
             "a/sub/Zed - Alpha.mp3",
             "a/sub/(Alpha)Zed.mp3",
             "a/sub/[Zed] Omega.mp3",
             "a/sub/deeper/Owls - Rain.mp3",
             "a/sub/deeper/\xE6\x97\xA5\xE6\x9C\xAC - \xE6\x9D\xB1\xE4\xBA\xAC.mp3",
             "a/.hidden/Hidden - Track.mp3",
             "b/abba - waterloo.mp3",
             "b/Prince - 1999.mp3",
             "b/(Purple Rain)Prince.mp3",
             "b/[Prince] Kiss.mp3",
         })
        folder.write(name);
}

// The keys and `options` say the same thing in two forms and must be changed together. In the
// custom case "y" goes with -u, the empty third answer with the end of "[,] ,", and "2" with
// --order=artist.
struct SameCase {
    const char* name;
    std::string format_keys;  // the format dialog's answers up to its confirmation
    char sort_key;
    char column_key;
    bool subfolders;
    std::vector<std::string> folders;
    std::vector<std::string> options;  // the same answers as options of "melodex scan"
};

TEST(ScanSameAsDialogs, WritesTheReportPageAndListFileOfF1ThenF2F3F5) {
    const std::string enter = keys::ENTER;
    const SameCase cases[] = {
        {"preset 2, by title", "2nn" + enter, 't', 'T', true, {"a"}, {"-f", "2"}},
        {"preset 3, by artist, two folders",
         "3yn" + enter,
         'a',
         'T',
         true,
         {"a", "b"},
         {"--format=3", "-u", "--sort=artist"}},
        {"custom, artist first, no sub-folders",
         "7yn" + enter + "[" + enter + "] " + enter + enter + "2" + enter,
         'a',
         'A',
         false,
         {"a", "b"},
         {"--custom=[,] ,", "--order=artist", "-u", "-s", "artist", "--txt-layout=artist", "-n"}},
        {"path pattern, the artist's folder skipped",
         "8nn" + enter + "%skip%/%artist% - %title%" + enter + enter,
         't',
         'T',
         true,
         {"a"},
         {"--pattern=%skip%/%artist% - %title%"}},
    };
    for (const SameCase& same : cases) {
        SCOPED_TRACE(same.name);
        CliFolder folder;
        make_tree(folder);

        start_fresh_screen();
        std::string script;
        // One block of keys for each F1. The format keys must be in the first block only, or a
        // later folder prompt would be given them as its answer.
        for (size_t i = 0; i < same.folders.size(); ++i) {
            // The first F1 asks for the format and the sort method; later ones go to the folder.
            if (i == 0) script += same.format_keys + same.sort_key + enter;
            script +=
                folder.path(same.folders[i]) + enter + (same.subfolders ? "y" : "n") + "n" + enter;
        }
        // The column key is the first answer to F2, so it stands before the name of the text file.
        script.push_back(same.column_key);
        script += folder.path("f2.txt") + enter + enter;
        script += folder.path("f3.html") + enter + enter;
        // The name is given without an ending, and the file is read back below as "f5.dat".
        script += folder.path("f5") + enter + enter;
        script_keys(script);
        // As many F1 commands as there are blocks in the script; one more or one less would shift
        // the keys for the commands that follow.
        for (size_t i = 0; i < same.folders.size(); ++i)
            dispatch_command(CMD_ADD_TO_LIST);
        dispatch_command(CMD_GENERATE_TXT);
        dispatch_command(CMD_GENERATE_HTML);
        dispatch_command(CMD_WRITE_DAT);
        // Checked before any file is compared: a dialog that ran out of keys has not done what the
        // case describes.
        ASSERT_EQ(script_underflows(), 0) << "the dialogs asked for other keys";
        // Two empty lists would also be equal, so a case has to list a few tracks to prove
        // anything.
        ASSERT_GE(app.track_count, 3);

        std::vector<std::string> arguments = {"scan", "-q"};
        arguments.insert(arguments.end(), same.options.begin(), same.options.end());
        arguments.insert(arguments.end(), {"--txt=cli.txt", "--html=cli.html", "--dat=cli.dat"});
        arguments.insert(arguments.end(), same.folders.begin(), same.folders.end());
        CommandResult result = run_melodex(arguments, in_folder(folder.root));
        ASSERT_EQ(result.status, 0) << result.err;
        // The command ran inside the same folder, so both sets of files lie side by side under
        // different names.
        EXPECT_EQ(folder.read("cli.txt"), folder.read("f2.txt"));
        EXPECT_EQ(folder.read("cli.html"), folder.read("f3.html"));
        EXPECT_EQ(folder.read("cli.dat"), folder.read("f5.dat"));
    }
}

}  // namespace
