#include "output/dat_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "console/dialog_blocks.h"
#include "console/home_folder.h"
#include "console/line_input.h"
#include "console/message_log.h"
#include "console/screen.h"
#include "console/screen_flush.h"
#include "melodex.h"
#include "output/safe_file.h"
#include "output/text_scan.h"
#include "tracks/sort_dialog.h"
#include "tracks/track_list.h"

namespace {

constexpr int DAT_NAME_WIDTH = 58;

char* put_u16(char* at, size_t value) {
    at[0] = static_cast<char>(value & 0xFF);
    at[1] = static_cast<char>((value >> 8) & 0xFF);
    return at + 2;
}

void output_i32(OutputFile& out, int32_t value) {
    uint32_t bits = static_cast<uint32_t>(value);
    char bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    output_bytes(out, bytes, 4);
}

// A record is at most 4 + 2 * DAT_TEXT_LIMIT bytes, so it fits the room asked for at once.
static_assert(4 + 2 * DAT_TEXT_LIMIT <= OUTPUT_ROOM_LIMIT);

[[gnu::always_inline]] inline bool output_record(OutputFile& out, const char* title,
                                                 const char* artist) {
    size_t title_length = std::strlen(title);
    size_t artist_length = std::strlen(artist);
    if (title_length > DAT_TEXT_LIMIT || artist_length > DAT_TEXT_LIMIT) return false;
    size_t length = 4 + title_length + artist_length;
    char* at = put_u16(output_room(out, length), title_length);
    copy_text<TextCare::NONE>(at, title, title_length);
    at = put_u16(at + title_length, artist_length);
    copy_text<TextCare::NONE>(at, artist, artist_length);
    output_advance(out, length);
    return true;
}

bool read_exactly(std::FILE* file, unsigned char* bytes, size_t count) {
    return std::fread(bytes, 1, count, file) == count;
}

// Reads a length field and its text. The text grows only by bytes actually read, so a length
// that the file cannot back costs no memory.
bool read_text_field(std::FILE* file, std::string& text) {
    unsigned char length_bytes[2];
    if (!read_exactly(file, length_bytes, 2)) return false;
    int16_t length = static_cast<int16_t>(length_bytes[0] | (length_bytes[1] << 8));
    if (length < 0) return false;
    text.clear();
    char chunk[4096];
    size_t left = static_cast<size_t>(length);
    while (left > 0) {
        size_t wanted = left < sizeof chunk ? left : sizeof chunk;
        size_t got = std::fread(chunk, 1, wanted, file);
        text.append(chunk, got);
        if (got < wanted) return false;
        left -= got;
    }
    return true;
}

void add_record_to_list(std::string_view title, std::string_view artist, void*) {
    add_track(title, artist);
    console_flush_if_due();  // a long file: let the count on the status line rise
}

constexpr Box WRITE_DAT_BOX{SHORT_BOX, 8, 16, "Enter Filename To Save Binary DAT File As"};
constexpr Box READ_DAT_BOX{SHORT_BOX, 8, 16, "Enter Filename Of Binary DAT File"};

// The name field at (12, row), TAB completing `completion`, and the confirmation bar, then the
// box closed: true with the typed name and ".dat" in `path`, or false when ESC left the dialog.
bool ask_dat_file_name(const Box& box, int row, PathCompletion completion, std::string& path) {
    set_attr(ATTR_FIELD);
    show_cursor();
    LineBuffer name;
    set_path_field(name, DAT_NAME_WIDTH, completion);
    if (!required_field(12, row, name)) {
        close_box(box);
        return false;
    }
    path = expand_home_folder(std::string(name.text) + ".dat");
    hide_cursor();
    bool confirmed = confirm_bar(15);
    close_box(box);
    return confirmed;
}

}  // namespace

int write_dat_records(OutputFile& out) {
    output_i32(out, app.track_count);
    for (const TrackNode* node = app.track_head; node; node = node->next) {
        if (!output_record(out, node->title, node->artist)) return 0;
    }
    return 1;
}

int write_dat_file(const std::string& path) {
    OutputFile out;
    if (!open_output_file(out, path)) return 0;
    if (!write_dat_records(out)) {
        discard_output_file(out);
        return 0;
    }
    return close_output_file(out);
}

// Only a regular file is a list file. A folder opens as a stream on this system, opening a
// FIFO waits for a writer that may never come, and a device such as /dev/urandom never ends:
// none of them is read. Opened without blocking, so that a FIFO is never waited on.
std::FILE* open_dat_for_reading(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    std::FILE* file = nullptr;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        errno = 0;
    }
    return file;
}

int merge_dat_records(std::FILE* file) {
    int complete = read_dat_records(file, add_record_to_list, nullptr);
    pack_track_list();  // merged records, or a file sorted the other way, scatter the list
    return complete;
}

int read_dat_records(std::FILE* file, DatRecordSink sink, void* context) {
    unsigned char count_bytes[4];
    if (!read_exactly(file, count_bytes, 4)) return 0;
    uint32_t bits = static_cast<uint32_t>(count_bytes[0]) | (uint32_t{count_bytes[1]} << 8) |
                    (uint32_t{count_bytes[2]} << 16) | (uint32_t{count_bytes[3]} << 24);
    int32_t count = static_cast<int32_t>(bits);
    std::string title;
    std::string artist;
    for (int32_t record = 0; record < count; ++record) {
        if (!read_text_field(file, title) || !read_text_field(file, artist)) return 0;
        sink(title, artist, context);
    }
    return 1;
}

void run_write_dat_dialog() {
    set_attr(ATTR_DIALOG);
    draw_box(WRITE_DAT_BOX);
    print_at(13, 10, "Filename (Full Path Recommended, No Extension Necessary):");
    std::string path;
    if (!ask_dat_file_name(WRITE_DAT_BOX, 12, COMPLETE_LIST_NAMES, path)) return;
    if (!write_dat_file(path)) {
        message_box("**ERROR** Unable To Create File!");
        return;
    }
    log_message("Binary DAT file created successfully!");
}

void run_read_dat_dialog() {
    set_attr(ATTR_DIALOG);
    draw_box(READ_DAT_BOX);
    print_at(13, 10, "Filename (Full Path Recommended):");
    print_at(22, 11, "(.DAT extension not needed)");
    std::string path;
    if (!ask_dat_file_name(READ_DAT_BOX, 13, COMPLETE_LIST_FILES, path)) return;
    std::FILE* file = open_dat_for_reading(path);
    if (!file) {
        message_box("**ERROR** Can Not Find Specified .DAT file!");
        return;
    }
    log_message("Binary .DAT file opened");
    // An empty list takes the method chosen now; whatever the answer, reading goes on.
    if (app.track_count == 0) run_sort_dialog();
    int complete = merge_dat_records(file);
    std::fclose(file);
    if (!complete) message_box("**ERROR** .DAT File Is Damaged!");
}
