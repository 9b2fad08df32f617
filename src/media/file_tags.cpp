// Every TagLib call for tags stands here. TagLib opens the file by its name's ending (or,
// failing that, by its content) through our stream, and reads its tags without its audio
// properties.
#include "media/file_tags.h"

#include <taglib/apetag.h>
#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>

#include <string>
#include <string_view>

#include "media/format_fields.h"
#include "media/taglib_stream.h"

namespace {

constexpr std::string_view TRIMMED = std::string_view(" \t\n\v\f\r\0", 7);
constexpr std::string_view VALUE_JOIN = "; ";

// A text without white space and NUL characters at its ends.
std::string_view trimmed(std::string_view text) {
    size_t first = text.find_first_not_of(TRIMMED);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(TRIMMED) - first + 1);
}

// The non-empty values, trimmed, joined with "; "; empty when there is none.
std::string joined(const TagLib::StringList& values) {
    std::string text;
    for (const TagLib::String& value : values) {
        std::string bytes = value.to8Bit(true);
        std::string_view kept = trimmed(bytes);
        if (kept.empty()) continue;
        if (!text.empty()) text += VALUE_JOIN;
        text += kept;
    }
    return text;
}

// One tag's title and artist, as a tag offers them.
struct TagTexts {
    std::string title;
    std::string artist;
    std::string album_artist;
};

TagTexts from_properties(const TagLib::PropertyMap& properties) {
    TagTexts texts;
    auto take = [&](const char* key, std::string& into) {
        auto found = properties.find(key);
        if (found != properties.end()) into = joined(found->second);
    };
    take("TITLE", texts.title);
    take("ARTIST", texts.artist);
    take("ALBUMARTIST", texts.album_artist);
    return texts;
}

// TagLib decodes a text frame whose encoding byte it does not know as UTF-16 all the same;
// such a frame counts as missing.
std::string id3v2_text(const TagLib::ID3v2::Tag& tag, const char* frame_id) {
    TagLib::StringList values;
    for (const TagLib::ID3v2::Frame* frame : tag.frameList(frame_id)) {
        const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame);
        if (!text || static_cast<unsigned>(text->textEncoding()) > TagLib::String::UTF8) continue;
        values.append(text->fieldList());
    }
    return joined(values);
}

TagTexts from_id3v2(const TagLib::ID3v2::Tag& tag) {
    return TagTexts{id3v2_text(tag, "TIT2"), id3v2_text(tag, "TPE1"), id3v2_text(tag, "TPE2")};
}

// The tag's pair: the artist is ARTIST, or ALBUMARTIST where ARTIST is missing.
void take_missing(FileTags& tags, const TagTexts& texts) {
    if (tags.title.empty()) tags.title = texts.title;
    if (tags.artist.empty()) tags.artist = texts.artist.empty() ? texts.album_artist : texts.artist;
}

// An MP3's tags in their order: each text from the first tag that has it.
void read_mpeg_tags(TagLib::MPEG::File& file, FileTags& tags) {
    if (TagLib::ID3v2::Tag* id3v2 = file.ID3v2Tag(false)) take_missing(tags, from_id3v2(*id3v2));
    if (TagLib::APE::Tag* ape = file.APETag(false))
        take_missing(tags, from_properties(ape->properties()));
    if (TagLib::ID3v1::Tag* id3v1 = file.ID3v1Tag(false))
        take_missing(tags, from_properties(id3v1->properties()));
}

}  // namespace

ReadState read_file_tags(int fd, const char* name, uint64_t size, FileTags& tags,
                         const FileHead* head) {
    DescriptorStream stream(fd, name, size, head);
    // A WMA whose counts lie would keep TagLib for tenths of a second: its tags count as none.
    if (!asf_header_fits(stream)) return READ_DONE;
    TagLib::FileRef file(&stream, false, TagLib::AudioProperties::Fast);
    if (file.isNull()) return READ_DONE;
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file.file())) {
        read_mpeg_tags(*mpeg, tags);
    } else {
        take_missing(tags, from_properties(file.file()->properties()));
    }
    return READ_DONE;
}
