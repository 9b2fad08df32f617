// The tags benchmark's helper: makes a tree of tagged MP3 files as rippers lay them out, and
// is the single-threaded TagLib loop the scan with tags is measured against.
//
//     tagged_tree generate DIR [FILES]   FILES (20,000) files in folders of 20, "Artist/Album/NN - Title.mp3"
//     tagged_tree taglib-loop DIR        every *.mp3 below DIR opened with TagLib (tags only, its
//                                        fast read style), its title and artist read; prints the count
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

// Writes the value as four bytes of seven bits each, highest first, so no byte has its top bit
// set, as ID3v2 sizes need. 300 is 2 * 128 + 44 and becomes 00 00 02 2C. Values must stay below
// 2^28, as higher bits are dropped.
void put_syncsafe(std::string& out, uint32_t value) {
    for (int i = 3; i >= 0; --i)
        out += static_cast<char>((value >> (7 * i)) & 0x7F);
}

// Plain big-endian with eight bits a byte: 300 becomes 00 00 01 2C, which differs from the
// syncsafe form for values above 127.
void put_be(std::string& out, uint32_t value) {
    for (int i = 3; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The id must be four characters, because the ten-byte frame header is built straight from it: id,
// size, two flag bytes. The size counts the body alone.
std::string frame(int version, const char* id, const std::string& body) {
    std::string out = id;
    // ID3v2.4 made frame sizes syncsafe, while 2.3 keeps them plain.
    if (version == 4) {
        put_syncsafe(out, static_cast<uint32_t>(body.size()));
    } else {
        put_be(out, static_cast<uint32_t>(body.size()));
    }
    out += std::string(2, '\0');
    return out + body;
}

// The body begins with its encoding byte: 3 is UTF-8, which 2.4 introduced, and 0 is Latin-1 for
// 2.3.
std::string text(int version, const char* id, const std::string& value) {
    return frame(version, id, std::string(1, version == 4 ? '\3' : '\0') + value);
}

std::string id3v2(int version, const std::string& frames, size_t padding) {
    std::string tag = "ID3";
    tag += static_cast<char>(version);
    tag += std::string(2, '\0');
    // The tag size is syncsafe in both versions; it includes the padding but not the ten header
    // bytes.
    put_syncsafe(tag, static_cast<uint32_t>(frames.size() + padding));
    return tag + frames + std::string(padding, '\0');
}

// Longer values are cut at 30 bytes and shorter ones filled with zeros, so the field has a fixed
// width.
std::string field30(const std::string& value) {
    std::string field = value.substr(0, 30);
    field.resize(30, '\0');
    return field;
}

// APEv2 numbers are little-endian, unlike those of ID3v2. The tag has a footer and no header, so
// it is found from its end.
std::string ape(const std::string& title, const std::string& artist) {
    std::string body;
    auto item = [&](const char* key, const std::string& value) {
        uint32_t size = static_cast<uint32_t>(value.size());
        for (int i = 0; i < 4; ++i)
            body += static_cast<char>((size >> (8 * i)) & 0xFF);
        // Four zero flag bytes precede the key, and a zero byte ends it; the value needs no end
        // mark because its size came first.
        body += std::string(4, '\0') + key + '\0' + value;
    };
    item("Title", title);
    item("Artist", artist);
    std::string footer = "APETAGEX";
    // Version, size, item count and flags. The size covers the items and this 32-byte footer: 8
    // bytes of name, 16 of numbers, 8 reserved.
    for (uint32_t value : {2000u, static_cast<uint32_t>(body.size() + 32), 2u, 0u})
        for (int i = 0; i < 4; ++i)
            footer += static_cast<char>((value >> (8 * i)) & 0xFF);
    return body + footer + std::string(8, '\0');
}

int generate(const std::string& top, int files) {
    // The fixed seed gives the same titles, tag kinds and sizes on each run with the same file
    // count.
    std::mt19937 random(20261225);
    // 128 kbit/s MPEG-1 layer III frames of silence at 44.1 kHz.
    std::string audio_frame = "\xFF\xFB\x90\x64";
    // 144 * 128000 / 44100 is 417.96, cut to 417 for a frame without its padding byte.
    audio_frame.resize(417, '\0');
    std::string audio;
    for (int i = 0; i < 24; ++i)
        audio += audio_frame;
    const char* words[] = {"Blue", "Night", "River", "Song", "Light", "Rain", "Gold", "Heart",
                           "Stone", "Fire", "Road", "Moon", "Sea", "Dream", "Wind", "Star"};
    auto phrase = [&](int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += std::string(i ? " " : "") + words[random() % 16];
        return out;
    };
    for (int n = 0; n < files; ++n) {
        // Twenty files make an album and twenty albums an artist: file 437 is in album 21, so it
        // goes to "Artist 1/Album 1" as number 18.
        int album = n / 20;
        std::string artist = "Artist " + std::to_string(album / 20);
        std::string folder = top + "/" + artist + "/Album " + std::to_string(album % 20);
        // The first file of each album makes the folder, which must exist before the stream below
        // opens a file in it.
        if (n % 20 == 0) std::filesystem::create_directories(folder);
        std::string title = phrase(2 + static_cast<int>(random() % 3)) + " " + std::to_string(n);
        char number[8];
        std::snprintf(number, sizeof number, "%02d", n % 20 + 1);
        std::string bytes;
        // Six files in ten get a 2.3 tag with varying padding; the other four kinds get about one
        // in ten each.
        int kind = static_cast<int>(random() % 10);
        if (kind <= 5) {
            bytes = id3v2(3,
                          text(3, "TIT2", title) + text(3, "TPE1", artist) +
                              text(3, "TALB", "Album " + std::to_string(album % 20)) +
                              text(3, "TRCK", number),
                          200 + random() % 1800) +
                    audio;
        } else if (kind == 6) {
            // The explicit length of 14 keeps the embedded zero bytes: encoding, MIME type,
            // picture type 3 (front cover) and an empty description.
            std::string cover = std::string("\0image/jpeg\0\3\0", 14) +
                                std::string(20000 + random() % 80000, '\x55');
            bytes = id3v2(4, text(4, "TIT2", title) + text(4, "TPE1", artist) +
                                 frame(4, "APIC", cover),
                          512) +
                    audio;
        } else if (kind == 7) {
            bytes = id3v2(4, text(4, "TIT2", title) + text(4, "TPE1", artist), 1024) + audio;
        } else if (kind == 8) {
            bytes = audio + "TAG" + field30(title) + field30(artist) + std::string(94, '\0') + '\xFF';
        } else {
            bytes = audio + ape(title, artist);
        }
        std::ofstream(folder + "/" + number + " - " + title + ".mp3", std::ios::binary) << bytes;
    }
    return 0;
}

int taglib_loop(const std::string& top) {
    long long files = 0, pairs = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".mp3") continue;
        TagLib::FileRef file(entry.path().c_str(), false, TagLib::AudioProperties::Fast);
        ++files;
        // Files that can't be opened or lack either text still count in the first total, so the
        // two numbers show how many pairs were read.
        if (!file.isNull() && file.tag() && !file.tag()->title().isEmpty() &&
            !file.tag()->artist().isEmpty())
            ++pairs;
    }
    std::printf("%lld files, %lld with a title and an artist\n", files, pairs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Without a DIR the mode stays empty and control falls through to the usage line, so argv[2]
    // is not read.
    std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "generate") return generate(argv[2], argc > 3 ? std::atoi(argv[3]) : 20000);
    if (mode == "taglib-loop") return taglib_loop(argv[2]);
    std::fprintf(stderr, "usage: %s generate DIR [FILES] | taglib-loop DIR\n", argv[0]);
    return 2;
}
