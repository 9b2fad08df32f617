// "melodex scan -t": titles and artists from the tags first, the names as the fallback, and
// the summary that counts the files listed by their tags.
#include <gtest/gtest.h>

#include <string>

#include "cli_folder.h"
#include "support/command_run.h"
#include "support/tag_bytes.h"

namespace {

using namespace tag_bytes;

std::string tagged(const std::string& title, const std::string& artist) {
    return id3v2_tag(4, id3v2_frame(4, "TIT2", text_body(UTF8, {title})) +
                            id3v2_frame(4, "TPE1", text_body(UTF8, {artist}))) +
           mpeg_frames();
}

// The layout of a ripper: "Artist/Album/NN - Title.mp3", names that say nothing on their own.
void make_album_collection(const CliFolder& folder) {
    folder.write("music/Nina Simone/Pastel Blues/01 - Be My Husband.mp3",
                 tagged("Be My Husband", "Nina Simone"));
    folder.write("music/Nina Simone/Pastel Blues/07 - Sinnerman.mp3",
                 tagged("Sinnerman", "Nina Simone"));
    // The same track twice, once by its tags and once by its name: one track in the list.
    folder.write("music/Nina Simone - Sinnerman.mp3");
    // Tags with a title only: the name gives the pair.
    folder.write(
        "music/Abba - Waterloo.mp3",
        id3v2_tag(3, id3v2_frame(3, "TIT2", text_body(LATIN1, {"Ignored"}))) + mpeg_frames());
    // Neither tags nor a name that fits.
    folder.write("music/untitled.mp3");
}

TEST(TagsCommand, TagsComeFirstAndNamesAreTheFallback) {
    CliFolder folder;
    make_album_collection(folder);
    CommandResult result = run_melodex({"scan", "-t", "--csv=-", "music"}, in_folder(folder.root));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "title,artist\r\n"
              "Be My Husband,Nina Simone\r\n"
              "Sinnerman,Nina Simone\r\n"
              "Waterloo,Abba\r\n");
    EXPECT_EQ(result.err,
              "3 tracks from 1 folder, 2 files by their tags, 1 name did not match the format\n");
}

TEST(TagsCommand, WithoutTagsTheNamesAloneCount) {
    CliFolder folder;
    make_album_collection(folder);
    CommandResult result = run_melodex({"scan", "--csv=-", "music"}, in_folder(folder.root));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "title,artist\r\n"
              "Be My Husband,01\r\n"
              "Sinnerman,07\r\n"
              "Sinnerman,Nina Simone\r\n"
              "Waterloo,Abba\r\n");
    EXPECT_EQ(result.err, "4 tracks from 1 folder, 1 name did not match the format\n");
}

}  // namespace

namespace {

// Where the tags lack a pair, a path pattern is the fallback as a format is.
TEST(TagsCommand, APathPatternIsTheFallbackToo) {
    CliFolder folder;
    folder.write("music/Nina Simone/Pastel Blues/07 - Sinnerman.mp3",
                 tagged("Sinnerman (Live)", "Nina Simone"));
    folder.write("music/Nina Simone/Pastel Blues/01 - Be My Husband.mp3");
    CommandResult result = run_melodex(
        {"scan", "-t", "--pattern=%artist%/%album%/%track% - %title%", "--csv=-", "music"},
        in_folder(folder.root));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "title,artist\r\n"
              "Be My Husband,Nina Simone\r\n"
              "Sinnerman (Live),Nina Simone\r\n");
}

}  // namespace

namespace {

// melodex info shows the title and the artist tags where a file has them, and nothing of
// them where it has none.
TEST(TagsCommand, InfoShowsTheTagsAFileHas) {
    CliFolder folder;
    folder.write("tagged.mp3", tagged("Sinnerman", "Nina \"Simone\""));
    folder.write("bare.mp3", mpeg_frames());
    CommandResult text = run_melodex({"info", "--no-cache", "tagged.mp3"}, in_folder(folder.root));
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("\n          Title: Sinnerman\n         Artist: Nina \"Simone\"\n\n"),
              std::string::npos)
        << text.out;
    CommandResult json = run_melodex({"info", "--no-cache", "--json", "tagged.mp3", "bare.mp3"},
                                     in_folder(folder.root));
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out.find("{\"file\":\"tagged.mp3\",\"title\":\"Sinnerman\","
                            "\"artist\":\"Nina \\\"Simone\\\"\",\"format\":\"MPEG\""),
              0u)
        << json.out;
    size_t second = json.out.find('\n') + 1;
    EXPECT_TRUE(json.out.substr(second).starts_with("{\"file\":\"bare.mp3\",\"format\":\"MPEG\","))
        << json.out;
}

}  // namespace
