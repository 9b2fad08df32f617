/*
 * Asks for a file name, reads that file's audio facts and paints them as label and value pairs in
 * a box that stays until ENTER. Building the text is kept apart from painting it: the field
 * builders return plain strings, and the show functions only place them on screen. MPEG audio gets
 * a fixed two-column layout, while other formats get one column whose length depends on the facts.
 * Both layouts end in the same wait-and-close step, so each must have drawn the information box
 * first.
 */
#include "media/mpeg_dialog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "console/dialog_blocks.h"
#include "console/home_folder.h"
#include "console/keys.h"
#include "console/line_input.h"
#include "console/message_log.h"
#include "console/screen.h"
#include "media/media_file.h"
#include "media/media_read.h"
#include "media/mpeg_header.h"

namespace {

constexpr int NAME_WIDTH = 58;

// The two columns of the box: labels, then values a few columns further right.
constexpr int FIELDS_PER_COLUMN = MPEG_INFO_FIELD_COUNT / 2;
// Index 0 is the left column and 1 the right. The left labels are padded to 14 characters, so they
// fill columns 15 to 28 and leave one blank before the values at 30.
constexpr int LABEL_COLUMNS[2] = {15, 42};
constexpr int VALUE_COLUMNS[2] = {30, 56};
constexpr int FIRST_FIELD_ROW = 8;
// The lines of another format stand in one column, centred on the box's middle row.
constexpr int MIDDLE_FIELD_ROW = 12;
// Where the labels of the box's left column end, and the width of the widest one.
constexpr int LABEL_END_COLUMN = LABEL_COLUMNS[0] + 13;

const char* yes_no(uint8_t flag) {
    return flag ? "Yes" : "No";
}

constexpr Box NAME_BOX{SHORT_BOX, 8, 16, "Enter Filename To Extract MPEG Info From"};
constexpr Box INFO_BOX{TALL_BOX, 6, 18, "MPEG File Information"};
constexpr int ENTER_LABEL_COLUMN = 57;  // " ENTER " on the bottom line

}  // namespace

std::string sampling_rate_text(uint32_t hertz) {
    std::string text = std::to_string(hertz / 1000);
    // Adding 1000 and dropping the first digit keeps the leading zeros of the remainder: 22050
    // leaves 50, which becomes "1050", then "050", and after trimming "05", giving "22.05kHz".
    std::string fraction = std::to_string(1000 + hertz % 1000).substr(1);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    // A whole number of kHz has lost all its digits by now, so 48000 gets no point.
    if (!fraction.empty()) {
        text.push_back('.');
        text.append(fraction);
    }
    text.append("kHz");
    return text;
}

std::array<MpegInfoField, MPEG_INFO_FIELD_COUNT> mpeg_info_fields(const MpegInfo& info) {
    std::string bit_rate = info.vbr ? "~" : "";
    bit_rate.append(std::to_string(info.bit_rate));
    bit_rate.append("kbit/s");
    // The order matters: the first five entries fill the left column and the last five the right.
    // Version 3 is the stored code for MPEG 2.5.
    return {{
        {" MPEG Version:", info.version == 3 ? "2.5" : std::to_string(info.version)},
        {"        Layer:", std::to_string(info.layer)},
        {"      Bitrate:", bit_rate},
        {"Sampling Rate:", sampling_rate_text(info.sampling_rate)},
        {" Playing Time:", info.playing_time},
        {"Channel Mode:", info.channel_mode},
        {"   Copyright:", yes_no(info.copyright)},
        {"    Original:", yes_no(info.original)},
        {"    Emphasis:", info.emphasis},
        {"      Frames:", std::to_string(info.frame_count)},
    }};
}

std::vector<MpegInfoField> audio_info_fields(const AudioFacts& facts) {
    std::vector<MpegInfoField> fields = {
        {"Format:", audio_format_name(facts.format)},
        {"Bitrate:", std::to_string(facts.bit_rate) + "kbit/s"},
        {"Sampling Rate:", sampling_rate_text(facts.sampling_rate)},
        {"Channels:", std::to_string(facts.channels)},
    };
    if (facts.bits_per_sample != 0)
        fields.push_back({"Bits Per Sample:", std::to_string(facts.bits_per_sample)});
    // The division drops the part second, so 59999 ms shows as 0:59.
    fields.push_back({"Playing Time:", format_playing_time(facts.milliseconds / 1000)});
    return fields;
}

namespace {

void wait_and_close_info_box() {
    set_attr(ATTR_ALERT);
    print_at(ENTER_LABEL_COLUMN, INFO_BOX.bottom_row, ENTER_LABEL);
    wait_for_enter_label(ENTER_LABEL_COLUMN, INFO_BOX.bottom_row);
    close_box(INFO_BOX);
}

}  // namespace

void show_mpeg_info(const MpegInfo& info) {
    set_attr(ATTR_FIELD);
    draw_box(INFO_BOX);
    auto fields = mpeg_info_fields(info);
    for (int i = 0; i < MPEG_INFO_FIELD_COUNT; ++i) {
        int column = i / FIELDS_PER_COLUMN;
        // Fields sit on every second row; field 7, for example, lands in the right column at row 8
        // + 2 * 2 = 12.
        int row = FIRST_FIELD_ROW + 2 * (i % FIELDS_PER_COLUMN);
        print_at(LABEL_COLUMNS[column], row, fields[i].label);
        print_at(VALUE_COLUMNS[column], row, fields[i].value);
    }
    wait_and_close_info_box();
}

void show_audio_info(const AudioFacts& facts) {
    if (facts.format == FORMAT_MPEG) {
        show_mpeg_info(facts.mpeg);
        return;
    }
    set_attr(ATTR_FIELD);
    draw_box(INFO_BOX);
    auto fields = audio_info_fields(facts);
    int count = static_cast<int>(fields.size());
    // Rows are two apart, so starting count - 1 above the middle centres the list: six fields take
    // rows 7 to 17, five take 8 to 16.
    int row = MIDDLE_FIELD_ROW - (count - 1);
    for (const MpegInfoField& field : fields) {
        std::string_view label(field.label);
        // Right-aligns the label so that its colon falls on LABEL_END_COLUMN: the seven characters
        // of "Format:" start at column 22 and end at 28.
        print_at(LABEL_END_COLUMN + 1 - static_cast<int>(label.size()), row, field.label);
        print_at(VALUE_COLUMNS[0], row, field.value);
        row += 2;
    }
    wait_and_close_info_box();
}

void run_mpeg_info_dialog() {
    LineBuffer name;
    set_path_field(name, NAME_WIDTH, COMPLETE_AUDIO_FILES);
    set_attr(ATTR_DIALOG);
    draw_box(NAME_BOX);
    print_at(13, 10, "Filename (Full Path Recommended):");
    print_at(13, 11, "(Long Filenames and Spaces Are Allowed, Do NOT Use Quotes)");
    set_attr(ATTR_FIELD);
    show_cursor();
    const char* path = required_field(12, 13, name);
    if (!path) {
        close_box(NAME_BOX);
        return;
    }
    hide_cursor();
    if (!confirm_bar(15)) {
        close_box(NAME_BOX);
        return;
    }
    close_box(NAME_BOX);
    // Opened without blocking, so that a pipe or a device is never waited on; only a
    // regular file is read.
    MediaFile file;
    // EISDIR and EINVAL mean something was found under that name but it can't be read as a file,
    // so these go on to the format check instead of being reported as not found.
    if (!read_media_file(AT_FDCWD, expand_home_folder(path).c_str(), MEDIA_FACTS, file) &&
        file.error != EISDIR && file.error != EINVAL) {
        message_box("**ERROR**  Unable To Find File!");
        return;
    }
    if (file.facts.format == FORMAT_NONE) {
        message_box("**ERROR** Valid Frame Header Not Found!");
        return;
    }
    show_audio_info(file.facts);
}
