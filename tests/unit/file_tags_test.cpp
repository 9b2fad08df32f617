// The tag reader on files made byte by byte: every ID3v2 version and text encoding,
// unsynchronisation, ID3v1 and APEv2, the order in which an MP3's tags are asked, the
// trimming and joining of texts, and damaged tags, each with the pair it must give.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "media/media_read.h"
#include "output_files.h"
#include "support/tag_bytes.h"

namespace {

using namespace tag_bytes;

// Reads only the tags of one file into a fresh MediaFile, so nothing carries over from an earlier
// read. The outcome is judged by the caller from tags_state, error and tags in the returned value;
// a failed read is not reported here.
MediaFile tags_of(const std::string& path) {
    MediaFile file;
    read_media_file(AT_FDCWD, path.c_str(), MEDIA_TAGS, file);
    return file;
}

// ID3v2.2 names its frames with three letters and later versions with four, so the frame name has
// to follow the version given. All values go into one frame, which is how the test of joined
// values gets its list.
std::string title_frame(int version, uint8_t encoding, const std::vector<std::string>& values) {
    return id3v2_frame(version, version == 2 ? "TT2" : "TIT2", text_body(encoding, values));
}

// Follows the same version rule as title_frame. The album artist frame, TPE2, is not built here:
// the cases that need it spell it out, to keep the two sources of an artist apart.
std::string artist_frame(int version, uint8_t encoding, const std::vector<std::string>& values) {
    return id3v2_frame(version, version == 2 ? "TP1" : "TPE1", text_body(encoding, values));
}

// An empty title or artist still gets its frame, so a case can hold a frame that is present but
// has no text, as the one with title "Two" does for its artist.
std::string both(int version, uint8_t encoding, const std::string& title,
                 const std::string& artist) {
    return id3v2_tag(version, title_frame(version, encoding, {title}) +
                                  artist_frame(version, encoding, {artist}));
}

// A file's bytes and the pair its tags must give.
struct TagCase {
    const char* name;
    // A std::string rather than a C string, because tag bytes contain NULs.
    std::string bytes;
    // Title and artist are compared by content with what was read; an empty string means that no
    // tag gave that text.
    const char* title;
    const char* artist;
};

// Writes each case as a file and reads its tags back.
template <size_t N>
void expect_pairs(const TagCase (&cases)[N]) {
    ScratchFolder folder;
    for (const TagCase& c : cases) {
        // Puts the case's name into any failure message, since every case runs through the same
        // checks below.
        SCOPED_TRACE(c.name);
        std::string path = folder.file("song.mp3");
        // The stream is a temporary that ends with this statement, so the bytes are flushed and
        // the file closed before it is read. Opening it also empties the file, so a shorter case
        // keeps no tail, such as an ID3v1 tag, from the case before.
        std::ofstream(path, std::ios::binary) << c.bytes;
        MediaFile file = tags_of(path);
        // READ_DONE is asked of every case, even a zero-byte file: it says that the file could be
        // read, not that a tag was found.
        EXPECT_EQ(file.tags_state, READ_DONE);
        EXPECT_EQ(file.tags.title, c.title);
        EXPECT_EQ(file.tags.artist, c.artist);
    }
}

TEST(FileTags, EachTagKindAndEncodingGivesItsPair) {
    const std::string audio = mpeg_frames();
    // Title and artist are looked up separately. With an ID3v2 title "Two" and an empty ID3v2
    // artist, the artist comes from APEv2 ("Ape") before ID3v1 ("V1"), while the title stays
    // "Two". Blank values are dropped before joining, so "A", " ", "B" gives "A; B". The clef lies
    // outside the 16-bit range and needs a surrogate pair in UTF-16, and "ÿ" is the byte FF in
    // Latin-1, the one unsynchronisation is about.
    const TagCase cases[] = {
        {"ID3v2.2, Latin-1", both(2, LATIN1, "Café", "Nina Simone") + audio, "Café", "Nina Simone"},
        {"ID3v2.3, Latin-1", both(3, LATIN1, "Señor", "Ñu") + audio, "Señor", "Ñu"},
        {"ID3v2.3, UTF-16 little-endian", both(3, UTF16, "Ölig", "Ülm") + audio, "Ölig", "Ülm"},
        {"ID3v2.3, UTF-16 big-endian",
         id3v2_tag(3, id3v2_frame(3, "TIT2", text_body(UTF16, {"夜"}, true)) +
                          id3v2_frame(3, "TPE1", text_body(UTF16, {"𝄞 Clef"}, true))) +
             audio,
         "夜", "𝄞 Clef"},
        {"ID3v2.4, UTF-16BE", both(4, UTF16BE, "Ναι", "Όχι") + audio, "Ναι", "Όχι"},
        {"ID3v2.4, UTF-8", both(4, UTF8, "Песня", "Группа") + audio, "Песня", "Группа"},
        {"ID3v2.3, unsynchronised",
         id3v2_tag(3, title_frame(3, LATIN1, {"ÿÿÿ ÿé"}) + artist_frame(3, LATIN1, {"ÿ"}), 0,
                   true) +
             audio,
         "ÿÿÿ ÿé", "ÿ"},
        {"ID3v1 only", audio + id3v1_tag("Old Song", "Old Band"), "Old Song", "Old Band"},
        {"APEv2 only", audio + ape_tag({{"Title", "Ape Song"}, {"Artist", "Ape Band"}}), "Ape Song",
         "Ape Band"},
        {"ID3v2 title, ID3v1 artist",
         id3v2_tag(3, title_frame(3, LATIN1, {"New Title"})) + audio + id3v1_tag("Old", "V1 Band"),
         "New Title", "V1 Band"},
        {"ID3v2 before APEv2 before ID3v1",
         both(3, LATIN1, "Two", "") + audio + ape_tag({{"Artist", "Ape"}}) + id3v1_tag("One", "V1"),
         "Two", "Ape"},
        {"a title without an artist", id3v2_tag(3, title_frame(3, LATIN1, {"Alone"})) + audio,
         "Alone", ""},
        {"blank and NUL-padded texts",
         id3v2_tag(3,
                   title_frame(3, LATIN1, {"  Padded\t"}) +
                       id3v2_frame(3, "TPE1", text_body(LATIN1, {"Band"}) + std::string(4, '\0'))) +
             audio,
         "Padded", "Band"},
        {"a blank text counts as missing",
         id3v2_tag(3, title_frame(3, LATIN1, {"   "}) + artist_frame(3, LATIN1, {"B"})) + audio +
             id3v1_tag("From V1", ""),
         "From V1", "B"},
        {"several values are joined",
         id3v2_tag(4, title_frame(4, UTF8, {"T"}) + artist_frame(4, UTF8, {"A", " ", "B"})) + audio,
         "T", "A; B"},
        {"ALBUMARTIST where ARTIST is missing",
         id3v2_tag(3, title_frame(3, LATIN1, {"T"}) +
                          id3v2_frame(3, "TPE2", text_body(LATIN1, {"Album Band"}))) +
             audio,
         "T", "Album Band"},
        {"ARTIST before ALBUMARTIST",
         id3v2_tag(3, title_frame(3, LATIN1, {"T"}) +
                          id3v2_frame(3, "TPE2", text_body(LATIN1, {"Album"})) +
                          artist_frame(3, LATIN1, {"Track"})) +
             audio,
         "T", "Track"},
        {"an unknown text encoding counts as missing",
         id3v2_tag(3, id3v2_frame(3, "TIT2", "\x05Garbage") + artist_frame(3, LATIN1, {"A"})) +
             audio + id3v1_tag("V1 Title", ""),
         "V1 Title", "A"},
    };
    expect_pairs(cases);
}

// Damaged and cut files give what can be read of them, and nothing that is not there.
TEST(FileTags, DamagedTagsGiveWhatCanBeRead) {
    const std::string audio = mpeg_frames();
    // Both frames stand at the start of the tag, so they must survive damage that comes after
    // them.
    const std::string good = title_frame(3, LATIN1, {"Kept"}) + artist_frame(3, LATIN1, {"Band"});
    std::string past_the_tag = id3v2_tag(3, good + id3v2_frame(3, "TALB",
                                                               "\x00"
                                                               "Album"));
    past_the_tag[past_the_tag.size() - 8] = '\x7F';  // the last frame's size runs past the tag
    // The cut at 22 bytes leaves the tag header (10), the frame header (10), the encoding byte and
    // one letter, hence the title "K" and no artist. The cut at 200 falls far behind both short
    // frames, in the padding, so it costs nothing. The size 0x0FFFFFFF is the largest that the tag
    // header's 28 bits can hold.
    const TagCase cases[] = {
        {"a frame size past the end of the tag", past_the_tag + audio, "Kept", "Band"},
        {"a tag size of gigabytes", id3v2_tag(3, good, 0, false, 0x0FFFFFFF) + audio, "Kept",
         "Band"},
        {"a file cut inside the tag's padding", id3v2_tag(3, good, 4096).substr(0, 200), "Kept",
         "Band"},
        {"a file cut inside the first frame", id3v2_tag(3, good).substr(0, 22), "K", ""},
        {"a zero-byte file", "", "", ""},
        // a frame that claims to be compressed and is not: the frames before it count
        {"a compressed frame",
         id3v2_tag(3, artist_frame(3, LATIN1, {"Band"}) +
                          id3v2_frame(3, "TIT2", "\x00\x00\x00\x10x\x9c", 0x0080)) +
             audio,
         "", "Band"},
        {"an encrypted frame",
         id3v2_tag(3, id3v2_frame(3, "TIT2", "\x01\x00Secret", 0x0040) +
                          artist_frame(3, LATIN1, {"Band"})) +
             audio,
         "", "Band"},
        {"random bytes", std::string(3000, '\xFF'), "", ""},
    };
    expect_pairs(cases);
}

// Keeps a file that cannot be read apart from one without tags: the first gives READ_FAILED with
// the errno value in error, the second READ_DONE with empty texts.
TEST(FileTags, AFileThatCannotBeOpenedIsAFailedRead) {
    ScratchFolder folder;
    MediaFile file = tags_of(folder.file("gone.mp3"));
    EXPECT_EQ(file.tags_state, READ_FAILED);
    EXPECT_EQ(file.error, ENOENT);
    // Linux lets a folder be opened read-only, so a successful open alone does not prove there is
    // a file to read; the result must still be a failure, with EISDIR.
    file = tags_of(folder.path);
    EXPECT_EQ(file.tags_state, READ_FAILED);
    EXPECT_EQ(file.error, EISDIR);
}

}  // namespace
