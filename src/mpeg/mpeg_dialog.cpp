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

constexpr int NAME_CAPACITY = 58;

struct Label {
    int column;
    int row;
    const char* text;
};

constexpr Label INFO_LABELS[] = {
    {15, 8, " MPEG Version:"},  {15, 10, "        Layer:"}, {15, 12, "      Bitrate:"},
    {15, 14, "Sampling Rate:"}, {15, 16, " Playing Time:"}, {42, 8, "Channel Mode:"},
    {42, 10, "   Copyright:"},  {42, 12, "    Original:"},  {42, 14, "    Emphasis:"},
    {42, 16, "      Frames:"},
};

const char* yes_no(uint8_t flag) {
    return flag ? "Yes" : "No";
}

constexpr Box NAME_BOX{SHORT_BOX, 8, 16, "Enter Filename To Extract MPEG Info From"};
constexpr Box INFO_BOX{TALL_BOX, 6, 18, "MPEG File Information"};
constexpr int ENTER_LABEL_COLUMN = 57;  // " ENTER " on the bottom line

}  // namespace

std::string sampling_rate_text(uint32_t hertz) {
    std::string text = std::to_string(hertz / 1000);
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

void show_mpeg_info(const MpegInfo& info) {
    set_attr(ATTR_FIELD);
    draw_box(INFO_BOX);
    for (const Label& label : INFO_LABELS)
        print_at(label.column, label.row, label.text);
    print_at(30, 8, info.version == 3 ? "2.5" : std::to_string(info.version));
    print_at(30, 10, std::to_string(info.layer));
    std::string bit_rate = info.vbr ? "~" : "";
    bit_rate.append(std::to_string(info.bit_rate));
    bit_rate.append("kbit/s");
    print_at(30, 12, bit_rate);
    print_at(30, 14, sampling_rate_text(info.sampling_rate));
    print_at(30, 16, info.playing_time);
    print_at(56, 8, info.channel_mode);
    print_at(56, 10, yes_no(info.copyright));
    print_at(56, 12, yes_no(info.original));
    print_at(56, 14, info.emphasis);
    print_at(56, 16, std::to_string(info.frame_count));
    set_attr(ATTR_ALERT);
    print_at(ENTER_LABEL_COLUMN, INFO_BOX.bottom_row, ENTER_LABEL);
    wait_for_enter_label(ENTER_LABEL_COLUMN, INFO_BOX.bottom_row);
    close_box(INFO_BOX);
}

void run_mpeg_info_dialog() {
    LineBuffer name;
    name.capacity = NAME_CAPACITY;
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
    close(fd);
    if (!found) {
        message_box("**ERROR** Valid Frame Header Not Found!");
        return;
    }
    show_mpeg_info(info);
}
