// The DAT reader on arbitrary file contents. What it hands on and its verdict must be what
// the format allows and no more: every complete record up to the first damage, in order, and
// 1 only when the file held all the records its count promised. It takes memory only for
// bytes the file holds (this target runs with a small malloc limit). The list built from the
// records, written out again and read back, gives the same list; and the F6 dialog on the
// same file keeps the list in order and the screen whole.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/main_screen.h"
#include "checks.h"
#include "console/key_script.h"
#include "console/keys.h"
#include "melodex.h"
#include "output/dat_file.h"
#include "support/track_list_check.h"
#include "tracks/track_list.h"

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

// The format once more: a signed 32-bit count, then per record two signed 16-bit lengths,
// each followed by its bytes.
int expected_records(std::string_view bytes, Records& records) {
    size_t pos = 0;
    auto take = [&](size_t count, std::string_view& out) {
        if (bytes.size() - pos < count) return false;
        out = bytes.substr(pos, count);
        pos += count;
        return true;
    };
    std::string_view field;
    if (!take(4, field)) return 0;
    auto count =
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned char>(field[0])) |
                             static_cast<uint32_t>(static_cast<unsigned char>(field[1])) << 8 |
                             static_cast<uint32_t>(static_cast<unsigned char>(field[2])) << 16 |
                             static_cast<uint32_t>(static_cast<unsigned char>(field[3])) << 24);
    for (int32_t i = 0; i < count; ++i) {
        std::string texts[2];
        for (std::string& text : texts) {
            if (!take(2, field)) return 0;
            auto length = static_cast<int16_t>(static_cast<unsigned char>(field[0]) |
                                               static_cast<unsigned char>(field[1]) << 8);
            if (length < 0 || !take(static_cast<size_t>(length), field)) return 0;
            text = std::string(field);
        }
        records.emplace_back(texts[0], texts[1]);
    }
    return 1;
}

void collect(std::string_view title, std::string_view artist, void* context) {
    static_cast<Records*>(context)->emplace_back(std::string(title), std::string(artist));
}

void add_to_list(std::string_view title, std::string_view artist, void*) {
    add_track(title, artist);
    check_track_list();
}

// The bytes as a stream (an empty input as an empty file: fmemopen wants a buffer).
std::FILE* open_bytes(const uint8_t* data, size_t size) {
    std::FILE* file =
        size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::fopen("/dev/null", "rb");
    if (!file) fuzz_fault("cannot open the input as a stream");
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Records expected;
    int expected_result = expected_records(bytes, expected);

    std::FILE* file = open_bytes(data, size);
    Records got;
    int result = read_dat_records(file, collect, &got);
    std::fclose(file);
    if (result != expected_result) fuzz_fault("the reader's verdict is " + std::to_string(result));
    if (got != expected) fuzz_fault("the reader handed on other records than the file holds");

    // Into the list, under the method the input's size picks, then out and back in.
    const std::string& folder = enter_work_folder();
    start_fuzz_run();
    app.sort_method = size % 2 ? SORT_BY_ARTIST : SORT_BY_TITLE;
    file = open_bytes(data, size);
    read_dat_records(file, add_to_list, nullptr);
    std::fclose(file);
    Records listed = list_pairs();
    const std::string copy = folder + "/copy.dat";
    int written = write_dat_file(copy);
    bool too_long = false;
    for (const auto& record : listed)
        too_long = too_long || record.first.size() > DAT_TEXT_LIMIT ||
                   record.second.size() > DAT_TEXT_LIMIT;
    if (written != !too_long) fuzz_fault("the list could not be written");
    if (written) {
        std::ifstream in(copy, std::ios::binary);
        std::string written_bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        Records back;
        if (expected_records(written_bytes, back) != 1 || back != listed)
            fuzz_fault("the list written out reads back as another list");
    }
    unlink(copy.c_str());

    // The F6 dialog on the same bytes: name, ENTER at the bar, a sort key when it asks.
    start_fuzz_run();
    std::ofstream(folder + "/input.dat", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(size));
    console_set_script("input\r\rt\r\r\r");
    run_read_dat_dialog();
    check_track_list();
    check_cursor();
    unlink((folder + "/input.dat").c_str());
    return 0;
}
