/*
 * Asks for a file name in one box, reads the MPEG audio details of that file and shows them in a
 * second box. The dialog goes on only after a name and a confirmation, and closes the name box on
 * every way out before a message or the result is drawn. The record the reader fills is turned
 * into label and value texts first, and those are then laid out in two columns.
 */
#include "mpeg/mpeg_dialog.h"

#include <fcntl.h>
#include <unistd.h>

#include "console/dialog_blocks.h"
#include "console/home_folder.h"
#include "console/keys.h"
#include "console/line_input.h"
#include "console/message_log.h"
#include "console/screen.h"
#include "mpeg/mpeg_header.h"

namespace {

constexpr int NAME_WIDTH = 58;

// The two columns of the box: labels, then values a few columns further right.
constexpr int FIELDS_PER_COLUMN = MPEG_INFO_FIELD_COUNT / 2;
// Indexed by field number divided by FIELDS_PER_COLUMN, so the field count must stay even: with 11
// fields the last would get column 2, past the end of both arrays.
constexpr int LABEL_COLUMNS[2] = {15, 42};
constexpr int VALUE_COLUMNS[2] = {30, 56};
constexpr int FIRST_FIELD_ROW = 8;

const char* yes_no(uint8_t flag) {
    return flag ? "Yes" : "No";
}

constexpr Box NAME_BOX{SHORT_BOX, 8, 16, "Enter Filename To Extract MPEG Info From"};
constexpr Box INFO_BOX{TALL_BOX, 6, 18, "MPEG File Information"};
constexpr int ENTER_LABEL_COLUMN = 57;  // " ENTER " on the bottom line

}  // namespace

std::string sampling_rate_text(uint32_t hertz) {
    std::string text = std::to_string(hertz / 1000);
    // Adding 1000 keeps the leading zeros of the remainder: 22050 gives 1050, then "050", and with
    // the end zero dropped "22.05kHz". For 48000 all three zeros go, and the point with them.
    std::string fraction = std::to_string(1000 + hertz % 1000).substr(1);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    if (!fraction.empty()) {
        text.push_back('.');
        text.append(fraction);
    }
    text.append("kHz");
    return text;
}

std::array<MpegInfoField, MPEG_INFO_FIELD_COUNT> mpeg_info_fields(const MpegInfo& info) {
    // The "~" marks an average, as the frames of a VBR file differ in bit rate.
    std::string bit_rate = info.vbr ? "~" : "";
    bit_rate.append(std::to_string(info.bit_rate));
    bit_rate.append("kbit/s");
    // The order sets the place on screen: the first half fills the left column from the top, the
    // rest the right.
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

void show_mpeg_info(const MpegInfo& info) {
    set_attr(ATTR_FIELD);
    draw_box(INFO_BOX);
    auto fields = mpeg_info_fields(info);
    for (int i = 0; i < MPEG_INFO_FIELD_COUNT; ++i) {
        int column = i / FIELDS_PER_COLUMN;
        // Field 7 lands in column 1 on row 8 + 2 * 2 = 12.
        int row = FIRST_FIELD_ROW + 2 * (i % FIELDS_PER_COLUMN);
        print_at(LABEL_COLUMNS[column], row, fields[i].label);
        print_at(VALUE_COLUMNS[column], row, fields[i].value);
    }
    set_attr(ATTR_ALERT);
    print_at(ENTER_LABEL_COLUMN, INFO_BOX.bottom_row, ENTER_LABEL);
    wait_for_enter_label(ENTER_LABEL_COLUMN, INFO_BOX.bottom_row);
    close_box(INFO_BOX);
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
    // Opened without blocking, so that a pipe or a device is never waited on; the reader
    // reads regular files only.
    int fd = open(expand_home_folder(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        message_box("**ERROR**  Unable To Find File!");
        return;
    }
    MpegInfo info;
    int found = read_mpeg_header(info, fd);
    // Closed before the result is tested, so both outcomes release the descriptor; the record
    // needs no open file.
    close(fd);
    if (!found) {
        message_box("**ERROR** Valid Frame Header Not Found!");
        return;
    }
    show_mpeg_info(info);
}
